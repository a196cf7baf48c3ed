// The system clock as the library reads it: the computer's date, the time of
// day in seconds since midnight (with hundredths) and a pause. Every timed
// routine of the library (key waits, pauses, log stamps, message colours)
// goes through the active clock, so a test can install one that it drives.
#pragma once
#include <string>

#include "tables/value.h"

namespace dazad {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since midnight, hundredths included (restarts at 0 at midnight).
  virtual double secondsOfDay() = 0;
  // The computer's date (Julian day number).
  virtual tables::Date today() = 0;
  // Sleeps without reading keys.
  virtual void sleep(double seconds) = 0;
};

// The clock in use: the real one unless a test installed its own.
Clock& clock();
// Installs `c` (nullptr goes back to the real clock). The caller keeps
// ownership and must keep it alive while installed.
void setClock(Clock* c);

// Seconds elapsed since `start` (both seconds of the day); a wait that
// crosses midnight counts from 0 again, so the result is never negative.
double elapsedSince(double start);

// The time of day as "hh:mm:ss" (TIME()).
std::string timeText();

}  // namespace dazad
