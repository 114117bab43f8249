#pragma once
// Raw-data resources compiled into the library (the directory text in chunks "Urvena_1", ...).
#include <cstddef>
#include <optional>
#include <string_view>

namespace urvena {

struct EmbeddedResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const int kEmbeddedResourceCount;

// The resource of that name, compared without regard to case; nothing when there is none.
std::optional<std::string_view> findResource(std::string_view name);

} // namespace urvena
