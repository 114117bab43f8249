/*
 * Looks up a compiled-in resource by a linear scan of the table and returns a view straight into
 * its bytes, so nothing is copied.
 */
#include "taxoffices/EmbeddedData.h"

#include <cctype>

namespace urvena {

std::optional<std::string_view> findResource(std::string_view name)
{
    for (int i = 0; i < kEmbeddedResourceCount; ++i) {
        const std::string_view candidate = kEmbeddedResources[i].name;
        // Names of different length cannot match, and equal lengths keep k inside both names
        // below.
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; same && k < name.size(); ++k)
            same = std::tolower(static_cast<unsigned char>(candidate[k])) ==
                   std::tolower(static_cast<unsigned char>(name[k]));
        if (same)
            return std::string_view(reinterpret_cast<const char*>(kEmbeddedResources[i].data),
                                    kEmbeddedResources[i].size);
    }
    return std::nullopt;
}

} // namespace urvena
