#pragma once
// Messages between the shell and its web-process extension (WebKitUserMessage names). Bodies
// travel as GVariant byte arrays: no text encoding on the way.
namespace qv::webext {

// Page -> shell, parameters "s" (the body token fetch_send answered). Reply: kBytes with the
// next bytes of the body ("ay", empty at the end) or kError.
inline constexpr const char* kBodyRead = "qv-body-read";
// Page -> shell, parameters "(say)" (upload id, bytes). Reply: kOk or kError.
inline constexpr const char* kUploadChunk = "qv-upload-chunk";

inline constexpr const char* kBytes = "qv-bytes";
inline constexpr const char* kOk = "qv-ok";
inline constexpr const char* kError = "qv-error";  // parameters "s": the text for the page

// Name of the object the extension puts on the page's window (top frame of app pages only).
inline constexpr const char* kGlobal = "__QV_FAST__";

// File name of the extension in its directory.
inline constexpr const char* kLibraryName = "libqvwebext.so";

}  // namespace qv::webext
