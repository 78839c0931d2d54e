#pragma once
// What the upgrade layer asks of the program for a manual upgrade run: how the run is paced
// and how the replies of its post-upgrade searches are kept and matched. The program offers
// it as a part of its program object (`ProgramPart<UpgradeRunVariant>()`, core/program.h).

#include <memory>

class SearchResultStore; // upgrade/searchresults.h
class UpgradeScheduler;  // upgrade/upgradescheduler.h

class UpgradeRunVariant {
public:
    virtual ~UpgradeRunVariant() = default;
    // What the manual upgrade page starts its runs with. GUI thread.
    virtual std::unique_ptr<UpgradeScheduler> MakeUpgradeScheduler() const = 0;
    // Where a post-upgrade search keeps what it hears. GUI thread.
    virtual std::unique_ptr<SearchResultStore> MakeSearchResultStore() const = 0;
};
