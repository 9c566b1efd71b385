// Every console text of a run, in the order a complete run prints them.
#pragma once

namespace dodudov::messages {

inline constexpr const char* kBanner[] = {
    "Copyright (C) 2026 Dedoviv.\n",
    "DODUDOV, the sine partial analyser of the Dorozuz family.\n",
    "It reads a raw unsigned 8-bit mono recording at 22050 samples/s,\n",
    "correlates it with a sine at every frequency from 20 Hz to 11025 Hz,\n",
    "scales the coefficients so that the strongest is 127\n",
    "and lists every frequency above the threshold in a partial list file.\n",
    "------------------------------------------------------------------\n\n",
};

inline constexpr const char* kBadArgumentCount =
    "Bad argument count.\n"
    "Syntax : dodudov infile.ext outfile.ext [mincoeff]\n"
    "\tmincoeff (optionnal) must belongs to 0..127 (0 is the default value)\n";
inline constexpr const char* kErrorOpening = "Error opening %s.\n";
inline constexpr const char* kFilesOpened = "Files correctly opened.\n";
inline constexpr const char* kAllocated =
    "Memory allocation succesful : %lld samples.\n";
inline constexpr const char* kComputing =
    "Computing sinus tables and coefficients. It takes a few minutes ...\n"
    "Please WAIT !\n";
inline constexpr const char* kInitialised = "initialised.";
inline constexpr const char* kComputed = "Coefficients succesfuly computed.\n";
inline constexpr const char* kNormalizing = "Normalizing data.\n";
inline constexpr const char* kGotMaximum = "Got maximum : %30lld .\n";
inline constexpr const char* kNormalized = "Normalization done.\n";
inline constexpr const char* kCreatingOutput = "Creating output file.";
inline constexpr const char* kWritingData = " Writing data.";
inline constexpr const char* kDone = " Done.\n\n";
inline constexpr const char* kEverythingOk = "Everything went OK.\n";
inline constexpr const char* kThankYou =
    "Thank you for using a Dedoviv product.\n";

// Failures that a sound run must not pass over in silence.
inline constexpr const char* kErrorReading = "Error reading %s.\n";
inline constexpr const char* kErrorWriting = "Error writing %s.\n";
inline constexpr const char* kNotEnoughMemory = "Not enough memory.\n";

}  // namespace dodudov::messages
