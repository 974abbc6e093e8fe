/*
 * Plays back queued answers in place of real dialogs. The three methods share one queue, so
 * answers must be queued in the order the dialogs will be asked for, whatever their kind.
 */
#include "app/file_dialogs.hpp"

namespace app {

std::optional<std::filesystem::path> ScriptedDialogs::save(const std::string& suggested_name, const FileFilter& filter) {
    suggested.push_back(suggested_name);
    filters.push_back(filter);
    // The request is already recorded, even if cancelled. A queued empty answer also cancels, but
    // uses up its place.
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedDialogs::open(const FileFilter& filter) {
    filters.push_back(filter);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedDialogs::choose_folder(const std::string& title) {
    folder_titles.push_back(title);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace app
