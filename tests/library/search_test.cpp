// Finding programs as the user types: names first (exact, starting with the
// text, a word starting with it), then tone names, tags and notes; tag chips
// and the favourites toggle narrow the list. Whatever is typed, no error.
#include <gmock/gmock.h>

#include "library_fixture.hpp"

namespace library_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class Search : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        put("1.syx", program("Bass"));
        put("2.syx", program("Bassline"));
        put("3.syx", program("Deep Bass"));
        put("4.syx", program("Pad", {"Bass Drum", "", "", ""}));
        put("5.syx", program("Lead"));
        put("6.syx", program("Keys"));
        put("7.syx", program("SubBass"));
        put("8.syx", program("Lead (Mono)"));
        put("9.syx", program("Andromeda"));
        put("10.syx", program("Rock & Roll"));
        put("11.syx", program("Strings", {"", "", "", "909 Kit"}));
        lib = open();
        ASSERT_TRUE(lib);
        ASSERT_EQ(lib->set_tags(named(*lib, "Lead").id, {"bass", "mono"}), std::nullopt);
        ASSERT_EQ(lib->set_notes(named(*lib, "Keys").id, "Bassy, for \"Song 2\""), std::nullopt);
        ASSERT_EQ(lib->set_tags(named(*lib, "Keys").id, {"mono"}), std::nullopt);
        ASSERT_EQ(lib->set_favourite(named(*lib, "Deep Bass").id, true), std::nullopt);
        ASSERT_EQ(lib->set_favourite(named(*lib, "Keys").id, true), std::nullopt);
    }
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // The names found for each text, in order.
    void expect_found(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_THAT(names(lib->search(query(c.text))), ElementsAreArray(c.expected));
        }
    }

    std::unique_ptr<library::Library> lib;
};

TEST_F(Search, RanksNamesBeforeOtherMatches) {
    expect_found({
        // exact, prefix, word, then tone / tag / notes matches by name; "SubBass" has no word "bass…".
        {"bass", {"Bass", "Bassline", "Deep Bass", "Keys", "Lead", "Pad"}},
        {"BASS", {"Bass", "Bassline", "Deep Bass", "Keys", "Lead", "Pad"}},
        {"  bass  ", {"Bass", "Bassline", "Deep Bass", "Keys", "Lead", "Pad"}},
        {"bassl", {"Bassline"}},
        {"deep ba", {"Deep Bass"}},
        {"bass deep", {"Deep Bass"}},
        {"mono", {"Lead (Mono)", "Keys", "Lead"}},
        {"lead", {"Lead", "Lead (Mono)"}},
        {"drum", {"Pad"}},
        {"909", {"Strings"}},
        {"song 2", {"Keys"}},
        {"subb", {"SubBass"}},
        {"nothing like it", {}},
    });
}

TEST_F(Search, AnyCharacterTypedIsTextNotQuerySyntax) {
    expect_found({
        {"\"", {}},
        {"\"song", {"Keys"}},
        {"*", {}},
        {"-", {}},
        {"and", {"Andromeda"}},
        {"AND", {"Andromeda"}},
        {"OR", {}},
        {"NOT bass", {}},
        {"NEAR(", {}},
        {"(mono", {"Lead (Mono)", "Keys", "Lead"}},
        {"rock &", {"Rock & Roll"}},
        {"& roll", {"Rock & Roll"}},
        {"bass:", {"Bass", "Bassline", "Deep Bass", "Keys", "Lead", "Pad"}},
        {"name:bass", {}},
        {"'", {}},
        {"\\", {}},
        {"^lead", {"Lead", "Lead (Mono)"}},
        // Accents fold away, as in the tone names and notes.
        {"bä", {"Bass", "Bassline", "Deep Bass", "Keys", "Lead", "Pad"}},
        {"{}", {}},
    });
}

TEST_F(Search, TagChipsAndFavouritesNarrowTheList) {
    const struct {
        library::Query query;
        std::vector<std::string> expected;
    } cases[] = {
        {{"", {}, false}, {"Andromeda", "Bass", "Bassline", "Deep Bass", "Keys", "Lead", "Lead (Mono)", "Pad",
                           "Rock & Roll", "Strings", "SubBass"}},
        {{"", {"mono"}, false}, {"Keys", "Lead"}},
        {{"", {"mono", "bass"}, false}, {"Lead"}},
        {{"", {"mono", "none such"}, false}, {}},
        {{"", {}, true}, {"Deep Bass", "Keys"}},
        {{"bass", {}, true}, {"Deep Bass", "Keys"}},
        {{"", {"mono"}, true}, {"Keys"}},
        {{"", {}, false, 3}, {"Andromeda", "Bass", "Bassline"}},
        {{"bass", {}, false, 2}, {"Bass", "Bassline"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.text + " / " + std::to_string(c.query.tags.size()) + " tags / favourites " +
                     std::to_string(c.query.favourites_only));
        EXPECT_THAT(names(lib->search(c.query)), ElementsAreArray(c.expected));
    }
    EXPECT_THAT(lib->tags(), ElementsAre(std::pair<std::string, size_t>{"bass", 1}, std::pair<std::string, size_t>{"mono", 2}));
}

TEST_F(Search, AnEntryCarriesWhatTheUserSaid) {
    const auto keys = named(*lib, "Keys");
    EXPECT_THAT(keys.tags, ElementsAre("mono"));
    EXPECT_EQ(keys.notes, "Bassy, for \"Song 2\"");
    EXPECT_TRUE(keys.favourite);
    EXPECT_EQ(lib->entry(keys.id), keys);
    EXPECT_EQ(lib->find_hash(keys.hash), keys);
    EXPECT_EQ(lib->entry(-5), std::nullopt);
    EXPECT_EQ(lib->find_hash("0000"), std::nullopt);
    // Tags come back sorted, once each, without blanks.
    ASSERT_EQ(lib->set_tags(keys.id, {" soft ", "mono", "", "soft", "Air"}), std::nullopt);
    EXPECT_THAT(lib->entry(keys.id)->tags, ElementsAre("Air", "mono", "soft"));
    EXPECT_THAT(names(lib->search(query("air"))), ElementsAre("Keys"));
}

}  // namespace
}  // namespace library_test
