#pragma once

// The three file containers the program reads and writes, shared by the engine and the tag code.

#include <array>
#include <optional>
#include <string>
#include <string_view>

enum class Container { wav, flac, mp4 };

struct ContainerExtension {
    Container container;
    std::string_view extension;  // lower case, with its dot
};

// The only extensions accepted as inputs, one per container, in the order a folder's files are
// listed: WAV, then FLAC, then M4A.
inline constexpr std::array<ContainerExtension, 3> kContainerExtensions = {{
    {Container::wav, ".wav"},
    {Container::flac, ".flac"},
    {Container::mp4, ".m4a"},
}};

// The container's extension: ".wav", ".flac" or ".m4a".
std::string_view extension_of(Container container);

// The extension of the path's file name (last suffix, with its dot) in lower case; "" for none.
std::string lower_extension(const std::string& path);

// The container a path names by its lower-cased extension: .wav, .flac or .m4a; none otherwise.
std::optional<Container> container_of(const std::string& path);
