#pragma once
// Checksums of the files a result came from, so that a published result can be checked and
// played again: the engine and every robot file.
#include <string>

/// The SHA-256 of bytes, as 64 lower-case hexadecimal digits; by the processor's SHA
/// instructions where it has them, unless by_processor is false.
std::string sha256_hex(const std::string& bytes, bool by_processor = true);
/// The SHA-256 of the file at path, as sha256_hex gives it; empty when it cannot be read.
std::string file_sha256(const std::string& path);
