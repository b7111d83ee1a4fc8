// MulDiv: a product in 64 bits divided by a third value, rounded to the nearest integer.
#include <cstdint>
#include <cstdlib>

#include "winbase.h"

// A half rounds away from zero (up for a positive result, down for a negative one). A zero divisor,
// or a result that does not fit in 32 bits, answers -1, as the platform documents.
extern "C" int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(nNumber) * nNumerator;
  int64_t quotient = product / nDenominator;
  const int64_t remainder = product % nDenominator;
  if (2 * std::llabs(remainder) >= std::llabs(static_cast<int64_t>(nDenominator)))
    quotient += (product < 0) == (nDenominator < 0) ? 1 : -1;
  if (quotient > INT32_MAX || quotient < INT32_MIN) return -1;
  return static_cast<int>(quotient);
}
