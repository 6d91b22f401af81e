#pragma once

#include <vector>

namespace db::demo
{

// A town the demo partners live in.
struct Town {
    const char *name;
    double lat;
    double lon;
    int weight; // how many partners it draws, relatively
    std::vector<const char *> postalCodes;
    std::vector<const char *> streets;
};

// Real towns with postal codes in use there and streets that exist there.
const std::vector<Town> &towns();

} // namespace db::demo
