// Characters that print nothing but change what a terminal shows, found and escaped
// (unseen_characters.h).
#include "platform/unseen_characters.h"

namespace {

struct Range {
    uint32_t First;
    uint32_t Last;
};

constexpr Range UnseenRanges[] = {
    {0x061C, 0x061C}, // Arabic letter mark
    {0x200B, 0x200F}, // zero-width space and joiners, left-to-right and right-to-left marks
    {0x2028, 0x202E}, // line and paragraph separators, bidirectional embeddings and overrides
    {0x2060, 0x206F}, // word joiner, invisible operators, bidirectional isolates, shaping controls
    {0xFEFF, 0xFEFF}, // byte order mark, the zero-width no-break space
};

} // namespace

bool IsUnseenCharacter(uint32_t codePoint) {
    for (const Range& range : UnseenRanges) {
        if (codePoint >= range.First && codePoint <= range.Last) {
            return true;
        }
    }
    return false;
}
