#pragma once

#include <string>

namespace calyra::xml {

// The bytes of an XML document turned into UTF-8 text, so that every later
// step reads UTF-8 whatever the file was written in (XML 1.0 4.3.3, F):
// - a UTF-16 byte-order mark, or "<?" written in UTF-16 without one, makes
//   the bytes UTF-16 (little or big endian); the mark is dropped;
// - otherwise the encoding declaration decides (ISO-8859-1, US-ASCII,
//   windows-1252 and whatever else the system's iconv reads), and without
//   one the bytes are UTF-8; a UTF-8 byte-order mark stays as U+FEFF.
// The declaration of a transcoded text is rewritten to name UTF-8, padded
// with spaces inside the declaration so that no later column moves.
//
// Throws ValueError naming `name`: bytes that are not valid in the
// encoding ("not valid UTF-8 text (invalid byte at offset 7)"), or an
// encoding that cannot be read ("encoding 'EBCDIC-XY' is not supported").
std::string utf8_document(std::string bytes, const std::string& name);

}  // namespace calyra::xml
