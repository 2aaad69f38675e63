#include "convert/progress.h"

#include "disk/sectors.h"
#include "front/console.h"

namespace {

constexpr int ProgressColumns = 11; // percentage in 5, a space, the count in 5
constexpr std::string_view ErrorText = " ERROR    ";
constexpr int RetryDigits = 3;
constexpr int16_t AttemptLimit = 20;

} // namespace

void ShowHeading(std::string_view label, int32_t total) {
    PutLineEnd();
    PutText(label);
    PutInteger(total, 0);
    PutLineEnd();
    PutLineEnd();
    PutText("Percent Finished:           ");
    EndWrite();
}

void ShowProgress(int32_t done, int32_t total, int32_t shown) {
    PutBackspaces(ProgressColumns);
    // Multiplying before dividing keeps the quotient exact to the last bit, so a half (1 of 200)
    // is exactly 0.5 and rounds up.
    PutPercent(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    PutChar(' ');
    PutInteger(shown, 5);
    EndWrite();
}

bool RetryUntilDone(uint16_t (*attempt)()) {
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
                return false;
            }
        }
    } while (TransferStatus != 0);
    PutErase(static_cast<int>(ErrorText.size()));
    EndWrite();
    return true;
}
