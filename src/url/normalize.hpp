#pragma once
// Unicode Normalization Form C on code points, from the generated tables.

#include <string>
#include <string_view>

namespace lanfan::url::detail {

// True when the quick check proves the text is in NFC; false when it may not be.
bool nfc_quick_check(std::u32string_view text);

// Whether the text is in NFC.
bool is_nfc(std::u32string_view text);

// Brings the text to NFC.
void to_nfc(std::u32string& text);

}  // namespace lanfan::url::detail
