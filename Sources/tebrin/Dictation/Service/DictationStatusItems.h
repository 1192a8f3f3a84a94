#pragma once
#include "tebrin/Dictation/Service/DictationController.h"
#include "tebrin/Desktop/StatusMenuModel.h"

#include <functional>
#include <string>
#include <vector>

namespace varnoli {

// The status-menu row that cancels a recording or a processing run; hidden while idle.
class DictationCancelItem {
public:
    enum class Row { unavailable, cancelDictation, cancelProcessing };
    static constexpr const char* rowId = "dictation.cancel";

    std::function<DictationStateMachine::Phase()> phase = [] { return DictationStateMachine::Phase{}; };
    std::function<void()> onCancel;

    static Row rowFor(const DictationStateMachine::Phase& phase);
    // Inserts the row at the index of the menu's rows and refreshes it; the number of rows inserted.
    int buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at);
    void refreshMenuItems();
    // The menu action.
    void cancel();
    // The inserted row; none before the first build.
    StatusMenuRow* menuItem();

private:
    std::vector<StatusMenuRow>* rows_ = nullptr;
};

// The warning row for a missing microphone or Accessibility grant, and the news that either
// changed.
class DictationPermissions {
public:
    static constexpr const char* rowId = "dictation.permissions";

    // How the grants are read: the capture device opens, the accessibility bus answers.
    struct Probes {
        std::function<bool()> microphone;
        std::function<bool()> accessibility;
    };

    DictationPermissions(bool warnsAboutAccessibility, Probes probes);

    bool microphone = false;
    bool accessibility = false;
    std::function<void()> onChanged;
    const bool warnsAboutAccessibility;

    // Reads both grants; true (after updating the row and firing onChanged) when either changed.
    bool refresh();
    // Reads the Accessibility grant alone; the grant.
    bool refreshAccessibility();
    std::vector<std::string> warnings() const;
    int buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at);
    StatusMenuRow* menuItem();

private:
    void updateRow();
    Probes probes_;
    std::vector<StatusMenuRow>* rows_ = nullptr;
};

}  // namespace varnoli
