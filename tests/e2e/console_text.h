// The console texts of start-up and the filename loop, piece by piece, for the end-to-end
// tests of the real binary. Every piece ends with the line end the program writes.
#pragma once

#include <string>

namespace e2e {

inline const std::string kBanner = "\fPalimar version 4b\n\n\n";

inline const std::string kNoLogDirectory =
    "There is no 'TEMP' or 'TMP' environment variable to specify a directory in\n"
    " which to log information about any GIF files you choose to view.\n"
    "\n"
    "Logging mode has been turned off.\n";

// The consent question up to the answer's echo (the cursor stands after the question); the
// log named by its path in `log_directory`, a folder without a separator at its end.
inline std::string consent_question(const std::string& log_directory) {
    return "  -----  WARNING  -----  WARNING  -----  WARNING  -----  WARNING  -----\n"
           "\n"
           "This program will attempt to create/append to the file '" + log_directory + "/$gifinfo.log'\n"
           " to store data about any GIF files you choose to view.\n"
           "\n"
           "THIS FILE WILL CONTINUE TO GROW UNTIL YOU MANUALLY DELETE IT!\n"
           "\n"
           "Is this OK (Y/N)? ";
}

inline std::string consent_answer(const std::string& echo, bool on) {
    return echo + "\n\nLogging mode has been turned " + (on ? "on" : "off") + ".\n";
}

inline const std::string kHelp =
    "\f"
    "Display .gif files in 256 color modes\n"
    "\n"
    "At the 'Filename:' prompt enter:\n"
    "  a (path and) filename (.GIF extension assumed) to a valid GIF file,\n"
    "  <?> to repeat this message or\n"
    "  <return> with no data to exit the program.\n"
    "\n"
    "After entering a valid filename, a delay of three seconds will occur to\n"
    " insure that your display card / monitor has had time to change modes.\n"
    " After that, pressing any key before you hear a BEEP (indicating that the\n"
    " image(s) is(are) complete), will interrupt the display and generate an\n"
    " immediate BEEP.\n"
    "\n"
    "The following keys are valid after you hear a BEEP:\n"
    "  Return:            Exit to the 'Filename:' prompt\n"
    "  Home:              Display the upper left corner of the image(s)\n"
    "  PgUp, Up-arrow:    Scroll up 1/2 screen\n"
    "  PgDn, Down-arrow:  Scroll down 1/2 screen\n"
    "  Left-arrow:        Scroll left 1/2 screen\n"
    "  Right-arrow:       Scroll right 1/2 screen\n"
    "  End:               Display the lower right corner of the image(s)\n"
    "  T (t):             Redisplay using (ignoring) transparency information\n"
    "  <any other key>:   if display interrupted, redisplay the image(s)\n";

// From the end of the logging notice to the help screen, on the adapter without VBE
// (--adapter vga), whose probe says only "No SVGA support.".
inline const std::string kProbeAndHelp =
    "\nPress any key to continue\n"
    "\n\n"
    "No SVGA support.\n"
    "\nCurrent video mode is 3h\n\n"
    "Press any key to continue\n" + kHelp;

// One turn of the prompt with the typed line's echo.
inline std::string prompt(const std::string& typed) { return "\nFilename: " + typed + "\n"; }

inline const std::string kEndOfProgram = "\nEOJ\n";

// The mode set back to the start-up text mode at the end of a display clears the screen.
inline const std::string kTextScreenCleared = "\f";

// The report of a file whose signature is not a GIF one ("NOTGIF"), with the empty line the
// return to the prompt prints.
inline std::string bad_signature_report(const std::string& name) {
    return "\nGIF file name: " + name + "\n\nHeader:\n  Signature: NOTGIF\n\n"
           "  THIS DOES NOT APPEAR TO BE A VALID GIF FILE SIGNATURE!\n\n";
}

}  // namespace e2e
