// A copy's events drawn as the DOS screen drew them (dos_screen.h).
#include "front/dos_screen.h"

#include "front/console.h"
#include "platform/signals.h"

#include <string_view>

namespace {

constexpr int ProgressColumns = 11; // percentage in 5, a space, the count in 5
// The four blanks hold one space and the three-column count, so 7 failures show as " ERROR   7".
constexpr std::string_view ErrorText = " ERROR    ";
constexpr int RetryDigits = 3;
constexpr std::string_view FlushText = " Writting buffer:     ";
constexpr int SlotDigits = 4;

void ShowProgress(int32_t done, int32_t total, int32_t shown) {
    PutBackspaces(ProgressColumns);
    // Multiplying before dividing keeps the quotient exact to the last bit, so a half (1 of 200)
    // is exactly 0.5 and rounds up.
    PutPercent(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    PutChar(' ');
    PutInteger(shown, 5);
}

} // namespace

int DosScreen::AskOverwrite() {
    PutText("File exists. Overwrite? (Y/N): ");
    PutLineEnd();
    if (AnswerYes) {
        return 'Y';
    }
    // No key at all rather than a wait nobody sees, or one nobody can answer: the copy is refused.
    Answer = TerminalKeyAnswer();
    if (Answer == KeyAnswer::FromInput) {
        const int key = ReadOneKey();
        // Nothing on the input is no answer at all, which the ending says.
        Answer = key == 0 ? KeyAnswer::NoTerminal : KeyAnswer::Possible;
        return key;
    }
    if (Answer != KeyAnswer::Possible) {
        return 0;
    }
    return ReadOneKey();
}

void DosScreen::CopyStarts(CopyDirection direction, int32_t total) {
    PutLineEnd();
    PutText(direction == CopyDirection::DiskToFile ? "Total sectors to read: "
                                                   : "Total sectors to write: ");
    PutInteger(total, 0);
    PutLineEnd();
    PutLineEnd();
    PutText("Percent Finished:           ");
}

void DosScreen::SectorRead(int32_t sector, int32_t total) {
    ShowProgress(sector, total, sector);
}

void DosScreen::SectorWritten(int32_t written, int32_t total) {
    ShowProgress(written, total, written);
}

void DosScreen::RetryStarts() {
    PutText(ErrorText);
}

void DosScreen::RetryCount(int failures) {
    PutBackspaces(RetryDigits);
    PutInteger(failures, RetryDigits);
}

void DosScreen::RetryEnds() {
    // Counts on the cursor standing right after the text, where a count of up to three digits
    // leaves it.
    PutErase(static_cast<int>(ErrorText.size()));
}

void DosScreen::FlushStarts() {
    PutText(FlushText);
}

void DosScreen::RecordStored(int32_t slot) {
    PutBackspaces(SlotDigits);
    PutInteger(slot, SlotDigits);
}

void DosScreen::FlushEnds() {
    PutErase(static_cast<int>(FlushText.size()));
}

void DosScreen::DriveRequest() {
    ShowPendingConsole();
}

bool DosScreen::Interrupted() {
    // Just looks: the signal stays pending, so that ActOnSignal can still choose the exit status
    // by it once the copy has ended.
    return PendingSignal() != 0;
}
