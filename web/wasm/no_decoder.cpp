// The page decodes and resamples with the browser's WebAudio and hands the
// conversion frames already at 22050/s, so libsndfile and libsoxr are not in
// the WebAssembly build. These stand-ins refuse, should they ever be reached.
#include <sndfile.h>
#include <soxr.h>

extern "C" {

SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* /*io*/, int /*mode*/, SF_INFO* /*info*/,
                         void* /*user*/) {
  return nullptr;
}
const char* sf_strerror(SNDFILE* /*file*/) {
  return "the page decodes sound files with the browser";
}
int sf_command(SNDFILE* /*file*/, int /*command*/, void* /*data*/,
               int /*size*/) {
  return 0;
}
sf_count_t sf_readf_double(SNDFILE* /*file*/, double* /*out*/,
                           sf_count_t /*frames*/) {
  return 0;
}
int sf_error(SNDFILE* /*file*/) { return SF_ERR_UNRECOGNISED_FORMAT; }
int sf_close(SNDFILE* /*file*/) { return 0; }

soxr_io_spec_t soxr_io_spec(soxr_datatype_t itype, soxr_datatype_t otype) {
  soxr_io_spec_t io{};
  io.itype = itype;
  io.otype = otype;
  return io;
}
soxr_quality_spec_t soxr_quality_spec(unsigned long /*recipe*/,
                                      unsigned long /*flags*/) {
  return soxr_quality_spec_t{};
}
soxr_error_t soxr_oneshot(double /*input_rate*/, double /*output_rate*/,
                          unsigned /*channels*/, soxr_in_t /*in*/,
                          size_t /*ilen*/, size_t* /*idone*/,
                          soxr_out_t /*out*/, size_t /*olen*/, size_t* odone,
                          soxr_io_spec_t const* /*io*/,
                          soxr_quality_spec_t const* /*quality*/,
                          soxr_runtime_spec_t const* /*runtime*/) {
  if (odone != nullptr) *odone = 0;
  return "the page resamples with the browser";
}

}  // extern "C"
