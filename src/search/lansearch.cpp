#include "search/lansearch.h"

#include <json/json.h>

#include <memory>
#include <sstream>

SearchChannels ChooseSearchChannels(int company, int protocol, bool onvifView)
{
    SearchChannels c;
    const bool pair = company == 34 || company == 11;
    c.multi = !onvifView && (company == 22 || company == 47 || pair || protocol == 0);
    c.sdk = !(c.multi && !pair);
    c.onvif = c.sdk && onvifView;
    c.secondMulti = c.multi && company == 42;
    return c;
}

std::vector<std::string> ManufacturerFilter(int company)
{
    switch (company) {
    case 28: return {"C61"};
    case 43:
    case 44: return {"B52", "B52-2", "310"};
    case 11: return {"B25"};
    case 53: return {"B06"};
    case 56: return {"378"};
    case 42: return {"B07", "298"};
    default: return {};
    }
}

std::string MultiSearchOptions(int company, bool reduced)
{
    Json::Value options(Json::objectValue);
    options["delay"] = 200;
    options["timeout"] = 3000;
    const std::vector<std::string> filter = reduced ? std::vector<std::string>() : ManufacturerFilter(company);
    if (!filter.empty()) {
        options["must understand"] = true;
        Json::Value list(Json::arrayValue);
        for (const std::string& m : filter)
            list.append(m);
        options["manufactures"] = list;
    }
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, options);
}

std::uint8_t SdkSearchKind(int company)
{
    switch (company) {
    case 24: return 1;
    case 8: return 2;
    case 9:
    case 21: return 4;
    case 11: return 6;
    case 20:
    case 42: return 7;
    case 28: return 8;
    case 43:
    case 44: return 11;
    case 53: return 15;
    case 56: return 16;
    default: return 0;
    }
}

namespace {
SearchSdk LibraryCalls()
{
    return SearchSdk{&tq_start_multi_search, &tq_stop_multi_search, &TQNetSearchDev, &TQOnvifSearchDevStart,
                     &TQOnvifSearchDevStop};
}
SearchSdk g_calls = LibraryCalls();
} // namespace

SearchSdk& SearchSdkCalls() { return g_calls; }

void ResetSearchSdk() { g_calls = LibraryCalls(); }
