// The library's one entry point, which hosts look up by name: the only
// symbol the plugin exports.
#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include "vamp/plugin.h"

namespace {

::Vamp::PluginAdapter<dodudov::vamp::PartialsPlugin> partials_adapter;

}  // namespace

extern "C" __attribute__((visibility("default"))) const VampPluginDescriptor*
vampGetPluginDescriptor(unsigned int version, unsigned int index) {
  if (version < 1) return nullptr;
  return index == 0 ? partials_adapter.getDescriptor() : nullptr;
}
