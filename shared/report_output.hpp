// shared/report_output.hpp — whether this process writes its report, and on which units: the
// report switch that every optional line of KALMORT's report asks, and the units fminv's
// singular-matrix message goes to.
#pragma once

namespace shared {

// How this process writes its report. There is one per process, not one per run, because it
// belongs to the program that is running (KALMORT, VESTROMAL, or a test program that links their
// routines) and not to any input: no directive changes it and it holds nothing a run computes.
// Each program sets it as every one of its runs starts (KALMORT switches its report on,
// VESTROMAL names its listing and screen units), so a second run in one process starts with it as
// the first did. A test program that links the routines starts with the report off and switches
// it on where it reads the report.
struct ReportOutput {
  // KALMORT: the report on unit 6 is written while this is true (kalmort::output_on()), and so is
  // fminv's message.
  bool output_on = false;
  // VESTROMAL: its listing unit. When not 0 fminv's message goes there instead, whatever the
  // switch.
  int listing_unit = 0;
  // VESTROMAL: a second unit fminv's message is copied to (its screen), 0 for none.
  int screen_unit = 0;
};
ReportOutput& report_output();

}  // namespace shared
