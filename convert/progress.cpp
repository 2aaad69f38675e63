#include "convert/progress.h"

#include "disk/sectors.h"
#include "front/console.h"
#include "front/messages.h"

namespace {

constexpr int ProgressColumns = 11; // percentage in 5, a space, the count in 5
constexpr std::string_view ErrorText = " ERROR    ";
constexpr int RetryDigits = 3;
constexpr int16_t AttemptLimit = 20;

} // namespace

void ShowHeading(std::string_view label, int16_t total) {
    PutLineEnd();
    PutText(label);
    PutInteger(total, 0);
    PutLineEnd();
    PutLineEnd();
    PutText("Percent Finished:           ");
    EndWrite();
}

void ShowProgress(int16_t done, int16_t total, int16_t shown) {
    PutBackspaces(ProgressColumns);
    // Multiplying before dividing keeps the quotient exact to the last bit, so a half (1 of 200)
    // is exactly 0.5 and rounds up.
    PutPercent(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    PutChar(' ');
    PutInteger(shown, 5);
    EndWrite();
}

void RetryUntilDone(uint16_t (*attempt)(), std::string_view failure) {
    int16_t retryCount = 1;
    WriteText(ErrorText);
    do {
        PutBackspaces(RetryDigits);
        PutInteger(retryCount, RetryDigits);
        EndWrite();
        TransferStatus = attempt();
        if (TransferStatus != 0) {
            ++retryCount;
            if (retryCount == AttemptLimit) {
                FatalError(failure);
            }
        }
    } while (TransferStatus != 0);
    PutErase(static_cast<int>(ErrorText.size()));
    EndWrite();
}
