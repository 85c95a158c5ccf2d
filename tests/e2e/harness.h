#pragma once
// Running the built vorlane in a scratch arena with the stand-in engine.
#include <string>
#include <vector>
