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

// Eleven programs, with tags, notes or a favourite mark on three of them. The expected lists below
// are worked out against exactly this set, so a new program shows up in the unfiltered list and in
// any search its words match.
class Search : public LibraryTest {
protected:
    // A failed ASSERT here is fatal, and googletest then skips the test body, so the tests use lib
    // without checking it again.
    void SetUp() override {
        LibraryTest::SetUp();
        put("1.syx", program("Bass"));
        put("2.syx", program("Bassline"));
        put("3.syx", program("Deep Bass"));
        put("4.syx", program("Pad", {"Bass Drum", "", "", ""}));
        // Found by "bass" and "drum" through a tone name alone; "Strings" does the same for the
        // last of the four tone names.
        put("5.syx", program("Lead"));
        put("6.syx", program("Keys"));
        // The letters "bass" sit inside a word here, so "bass" misses it while "subb" finds it.
        put("7.syx", program("SubBass"));
        put("8.syx", program("Lead (Mono)"));
        // Starts with "and", so a search for AND shows whether the word is taken as text or as an
        // operator.
        put("9.syx", program("Andromeda"));
        put("10.syx", program("Rock & Roll"));
        put("11.syx", program("Strings", {"", "", "", "909 Kit"}));
        lib = open();
        ASSERT_TRUE(lib);
        ASSERT_EQ(lib->set_tags(named(*lib, "Lead").id, {"bass", "mono"}), std::nullopt);
        // Puts "Keys" among the matches for "bass" through its notes only, and gives the quoted
        // text that the search for a lone opening quote followed by song needs.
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
            // Checks order and length as well as content, so an empty expected list means nothing
            // may be found.
            EXPECT_THAT(names(lib->search(query(c.text))), ElementsAreArray(c.expected));
        }
    }

    std::unique_ptr<library::Library> lib;
};

// Words may come in either order and each may be just a beginning: "bass deep" and "deep ba" both
// give "Deep Bass". For "mono", "Lead (Mono)" leads because its name matches, then the two tagged
// programs follow by name.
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

// Punctuation is dropped and what remains must all match: "bass:" acts like "bass", but "NOT bass"
// and "name:bass" find nothing because no program has a word starting with "not" or "name". Text
// made only of punctuation finds nothing, unlike empty text, which lists everything.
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

// Chosen tags must all be present: "mono" gives "Keys" and "Lead", and adding "bass" leaves
// "Lead", as the "Bassy" in the notes of "Keys" is no tag. The number caps the list after ranking,
// so "bass" capped at 2 keeps "Bass" and "Bassline".
TEST_F(Search, TagChipsAndFavouritesNarrowTheList) {
    const struct {
        library::Query query;
        std::vector<std::string> expected;
    } cases[] = {
        {{"", {}, false, 1000, {}}, {"Andromeda", "Bass", "Bassline", "Deep Bass", "Keys", "Lead", "Lead (Mono)", "Pad",
                           "Rock & Roll", "Strings", "SubBass"}},
        {{"", {"mono"}, false, 1000, {}}, {"Keys", "Lead"}},
        {{"", {"mono", "bass"}, false, 1000, {}}, {"Lead"}},
        {{"", {"mono", "none such"}, false, 1000, {}}, {}},
        {{"", {}, true, 1000, {}}, {"Deep Bass", "Keys"}},
        {{"bass", {}, true, 1000, {}}, {"Deep Bass", "Keys"}},
        {{"", {"mono"}, true, 1000, {}}, {"Keys"}},
        {{"", {}, false, 3, {}}, {"Andromeda", "Bass", "Bassline"}},
        {{"bass", {}, false, 2, {}}, {"Bass", "Bassline"}},
    };
    for (const auto& c : cases) {
        // Several cases share the same text, so the trace adds the tag count and the favourites
        // flag.
        SCOPED_TRACE(c.query.text + " / " + std::to_string(c.query.tags.size()) + " tags / favourites " +
                     std::to_string(c.query.favourites_only));
        EXPECT_THAT(names(lib->search(c.query)), ElementsAreArray(c.expected));
    }
    // Counts programs per tag: "mono" is on "Lead" and "Keys", and the word in the name "Lead
    // (Mono)" adds nothing.
    EXPECT_THAT(lib->tags(), ElementsAre(std::pair<std::string, size_t>{"bass", 1}, std::pair<std::string, size_t>{"mono", 2}));
}

// The folders beside the list: each narrows it to what it holds (its own
// folders too); a folder's name or a backup's day typed in the search finds
// what is there.
TEST_F(LibraryTest, FoldersNarrowTheListAndTheirNamesFindTheirPrograms) {
    put("Recent/A.syx", program("Alpha"));
    put("Backup 2026-12-17 10-00/E05 B.syx", program("Beta"));
    // Counted in its own folder and in the one above, which is why the backup folder holds 2 and
    // its Sub 1.
    put("Backup 2026-12-17 10-00/Sub/C.syx", program("Gamma"));
    // Lies in no folder, so it adds no entry to folders().
    put("D.syx", program("Delta"));
    auto lib = open();
    ASSERT_TRUE(lib);
    using Count = std::pair<std::string, size_t>;
    EXPECT_THAT(lib->folders(), ElementsAre(Count{"Backup 2026-12-17 10-00", 2}, Count{"Backup 2026-12-17 10-00/Sub", 1},
                                            Count{"Recent", 1}));
    const struct {
        const char* text;
        const char* folder;
        std::vector<std::string> expected;
    } cases[] = {
        {"", "Backup 2026-12-17 10-00", {"Beta", "Gamma"}},
        {"", "Backup 2026-12-17 10-00/Sub", {"Gamma"}},
        {"", "Recent", {"Alpha"}},
        {"", "Backup", {}},  // a folder is named whole
        {"recent", "", {"Alpha"}},
        {"2026-12-17", "", {"Beta", "Gamma"}},
        {"gam", "Backup 2026-12-17 10-00", {"Gamma"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.folder);
        library::Query q = query(c.text);
        // An empty folder does not narrow: "recent" with none set still finds "Alpha". With both
        // given, a program must satisfy the text and lie in the folder.
        q.folder = c.folder;
        EXPECT_THAT(names(lib->search(q)), ElementsAreArray(c.expected));
    }
}

TEST_F(Search, AnEntryCarriesWhatTheUserSaid) {
    const auto keys = named(*lib, "Keys");
    EXPECT_THAT(keys.tags, ElementsAre("mono"));
    EXPECT_EQ(keys.notes, "Bassy, for \"Song 2\"");
    EXPECT_TRUE(keys.favourite);
    // Compares whole entries, so looking up by id or by hash must return the same tags, notes and
    // favourite mark as the entry found by name.
    EXPECT_EQ(lib->entry(keys.id), keys);
    EXPECT_EQ(lib->find_hash(keys.hash), keys);
    // An unknown id or hash gives an empty result rather than an error.
    EXPECT_EQ(lib->entry(-5), std::nullopt);
    EXPECT_EQ(lib->find_hash("0000"), std::nullopt);
    // Tags come back sorted, once each, without blanks.
    ASSERT_EQ(lib->set_tags(keys.id, {" soft ", "mono", "", "soft", "Air"}), std::nullopt);
    // Read again through the id because keys is a copy taken before the change. The new list
    // replaces the old one, and " soft " is trimmed, so it merges with "soft".
    EXPECT_THAT(lib->entry(keys.id)->tags, ElementsAre("Air", "mono", "soft"));
    // The search must follow a tag change at once, without reopening the library.
    EXPECT_THAT(names(lib->search(query("air"))), ElementsAre("Keys"));
}

}  // namespace
}  // namespace library_test
