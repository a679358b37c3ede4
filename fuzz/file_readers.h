#pragma once

// Every reader of a sound file's header and tags that inspection and conversion use, run over
// one file: the answers must come back, whatever the bytes.

#include <string>

void read_everything(const std::string& path);
