// The interface texts that count read right at one and at two, in English from the shipped table
// (the check over the tables, scripts/check-l10n-counts, sees that each such text has its one-form;
// this reads what a user reads).
#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(CountedTexts, ReadRightAtOneAndAtTwo) {
    L10n::apply(AppLanguage::en, true);
    const struct {
        const char* key;
        const char* atOne;
        const char* atTwo;
    } cases[] = {
        {"dictation.settings.dictionary.count", "1 word", "2 words"},
        {"dictation.settings.dictionary.review.apply", "Apply 1 Fix", "Apply 2 Fixes"},
        {"dictation.settings.dictionary.review.done", "Fixed 1 finding.", "Fixed 2 findings."},
        {"dictation.settings.dictionary.review.effect.remove", "Fixing removes 1 row.", "Fixing removes 2 rows."},
        {"dictation.settings.dictionary.review.notice", "The review found 1 thing to fix in this dictionary.",
         "The review found 2 things to fix in this dictionary."},
        {"dictation.settings.reset.dictionary.body", "The 1 entry of the word dictionary of this language is removed.",
         "All 2 entries of the word dictionary of this language are removed."},
        {"dictation.setupAssistant.model.noneInstalled", "The model is not installed", "None of the 2 models installed"},
        {"dictation.setupAssistant.model.allInstalled", "The model is installed", "All 2 models installed"},
        {"settings.pins.export.done", "Exported 1 pin.", "Exported 2 pins."},
        {"dictation.sticky.characters", "1 character", "2 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string many = c.key, one = many + ".one";
        EXPECT_EQ(L10n::localizedCount(many, one, 1, {1}), c.atOne);
        EXPECT_EQ(L10n::localizedCount(many, one, 2, {2}), c.atTwo);
    }
    EXPECT_EQ(L10n::localizedCount("dictation.settings.dictionary.countFiltered", "dictation.settings.dictionary.countFiltered.one",
                                   1, {"1", "1"}),
              "1 of 1 word");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
