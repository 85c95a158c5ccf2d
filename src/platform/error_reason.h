#pragma once
// Why a call to the system failed, said to the user in the messages' language.
#include <string>

/// The reason errno value error gives, in a few words of the user's language, for a message
/// that names the file: the common ones by their meaning, any other by its number and the
/// system's own words.
std::string error_reason(int error);
