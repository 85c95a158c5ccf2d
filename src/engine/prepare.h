#pragma once
// The engine check and the patched working copy c.exe.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/translation.h"
#include "record/tournament.h"

/// The length of the one engine build that is accepted.
constexpr long kEngineLength = 60224;

/// Printed after the refusal of an engine of another length: how a native engine is used.
constexpr const char* kNativeEngineHint = tr_later(
    "Un motore nativo si usa attraverso vorlane-make-launcher "
    "(vorlane-make-launcher --quiet MOTORE .)\n");

/// Printed when c.exe cannot be run at all (ENOEXEC): what it is not, and what to do.
constexpr const char* kNotAProgramMessage = tr_later(
    "Il motore C.EXE (la copia di CROBOTS.EXE) non e' un programma per questa macchina:\n"
    "il sistema non lo sa eseguire (forse e' il CROBOTS.EXE per DOS).\n");

/// Replaces bytes of image as the patch list says (patch.dat format), reading it only at
/// patched positions.
void apply_patch(std::vector<uint8_t>& image, std::FILE* patch);
/// What an engine image is: an MZ program is the DOS engine; a launcher that reads VORLANE_RUN
/// seeds each run of its own; anything else is a native engine on its own clock.
EngineKind engine_kind_of(const std::vector<uint8_t>& image);
/// Which build a native engine is, from texts only that build holds: the image itself, or for a
/// launcher (a script) the program of its last exec line; Unknown for any other.
NativeBuild native_build_of(const std::vector<uint8_t>& image);
/// native_build_of crobots.exe's image; Unknown when it cannot be read.
NativeBuild native_build_of_engine();
/// Checks crobots.exe by its length and writes c.exe patched from patch.dat; what the engine
/// is. Each failure prints its message and throws ProcessExit{255}.
EngineKind prepare_engine();
