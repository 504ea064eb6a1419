// The update check's side of the conversation with our website, chosen once and used nowhere else but
// the checker and its tests. The endpoint answers a plain GET, with nothing in the address, with
//     {"Vexil": {"version": "1.5.0", "url": "https://tarnwick.audio/vexil/1.5.0"}}
// and the checker caches the last answer in "Update.settings" under the keys below.
#pragma once

namespace updateProtocol
{
inline constexpr const char* kEndpoint = "https://tarnwick.audio/api/updates.json";

// The one header line the request adds. It replaces libcurl's own user agent, which would name the
// library's version; nothing else about the machine or the user is sent.
inline constexpr const char* kRequestHeader = "User-Agent: Tarnwick-Vexil";

// Only pages on our own website are ever opened. The final slash keeps look-alike hosts such as
// "tarnwick.audio.example" out.
inline constexpr const char* kAcceptedAddressPrefix = "https://tarnwick.audio/";

// The answer: the product's object holds the offered version and the address of its page.
inline constexpr const char* kProductKey = "Vexil";
inline constexpr const char* kVersionKey = "version";
inline constexpr const char* kAddressKey = "url";

// The cache: when the last request started (seconds since 1970), and the last valid answer. Tests that
// run the real program write the check time too (tests/support/update-check-done.sh).
inline constexpr const char* kCheckTimeKey = "checked";
inline constexpr const char* kCachedVersionKey = "version";
inline constexpr const char* kCachedAddressKey = "url";
} // namespace updateProtocol
