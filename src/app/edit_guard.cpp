/*
 * Holds back anything that would replace the current sound while it has unsaved edits. Callers
 * hand replace_sound a Replacement: without edits carry_out runs it at once, otherwise it waits in
 * app.edit_guard until edit_guard_window has an answer. Saving or keeping in the library lets it
 * go ahead only if the sound no longer counts as edited afterwards. meeting_window puts a separate
 * question, when the user's unsaved sound differs from the unit's. Both windows are ImGui modals
 * and have to be called every frame to open and to stay open.
 */
#include "app/edit_guard.hpp"

#include <imgui.h>

#include "app/editor_app.hpp"
#include "session/library_work.hpp"
#include "session/put_on.hpp"

namespace app {

namespace {

// Does not look at unsaved edits itself, so callers must have settled them first. A new
// alternative of Replacement needs a branch here, or it is silently ignored.
void carry_out(EditorApp& app, const Replacement& replacement) {
    if (std::holds_alternative<SelectProgram>(replacement)) {
        app.session.sound.select();
    } else if (const auto* step = std::get_if<StepProgram>(&replacement)) {
        app.session.sound.step(step->delta);
    } else if (const auto* load = std::get_if<LoadFile>(&replacement)) {
        app.session.sound.load(load->path);
    } else if (const auto* keep = std::get_if<KeepAuditioned>(&replacement)) {
        // The request may have waited through several frames, so the audition is checked again
        // now; without one nothing happens.
        if (app.session.sound.auditioning()) app.session.sound.keep_audition_as_edit(keep->label, false, keep->origin);
    } else if (const auto* put = std::get_if<PutOnSlot>(&replacement)) {
        session::put_on_unit(app.session, {put->bank, put->program}, put->file, put->name);
    } else if (const auto* restore = std::get_if<RestoreBackup>(&replacement)) {
        // The restore view opens only if the restore really started.
        if (session::start_restore(app.session, restore->folder)) app.library.restore_open = true;
    }
}

// The program the edits belong to: the one the unit holds, as far as the
// image knows.
std::string edited_program(const EditorApp& app) {
    // The sound's own origin comes first, then the program found in the image, and last a wording
    // that fits any program.
    if (auto origin = app.session.sound.origin(); !origin.empty()) return origin;
    if (auto held = setup_to_program(app.session.image())) return program_label(held->first, held->second);
    return "this program";
}

}  // namespace

void replace_sound(EditorApp& app, Replacement replacement) {
    if (!app.session.sound.edited()) {
        carry_out(app, replacement);
        return;
    }
    // There is room for one request: a later one takes the place of one still waiting. The
    // question is worded here, once, and stays the same while the window is open.
    app.edit_guard.waiting = std::move(replacement);
    app.edit_guard.question = "Keep your edits to " + edited_program(app) + "?";
}

void edit_guard_window(EditorApp& app) {
    EditGuard& guard = app.edit_guard;
    // The waiting request alone opens the window, so it would come up again in the next frame if
    // it closed without an answer.
    if (guard.waiting && !ImGui::IsPopupOpen(guard_title)) ImGui::OpenPopup(guard_title);
    if (!ImGui::BeginPopupModal(guard_title, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::TextUnformatted(guard.question.c_str());
    ImGui::Spacing();
    enum class Answer { none, save, keep_in_library, discard, cancel } answer = Answer::none;
    if (ImGui::Button(guard_save_label)) answer = Answer::save;
    app.probe("guard_save");
    ImGui::SameLine();
    ImGui::BeginDisabled(!app.session.library.library);
    if (ImGui::Button(guard_library_label)) answer = Answer::keep_in_library;
    ImGui::EndDisabled();
    app.probe("guard_library");
    // Hovering is allowed on the disabled button, because that is when the tooltip has to explain
    // why it cannot be pressed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", app.session.library.library ? "Keep your sound in the library, then go on"
                                                            : "The library is not open yet");
    ImGui::SameLine();
    if (ImGui::Button(guard_discard_label)) answer = Answer::discard;
    app.probe("guard_discard");
    ImGui::SameLine();
    if (ImGui::Button(guard_cancel_label) || ImGui::IsKeyPressed(ImGuiKey_Escape)) answer = Answer::cancel;
    app.probe("guard_cancel");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Keep editing this program");

    if (answer != Answer::none) {
        std::optional<Replacement> waiting = std::move(guard.waiting);
        // A moved-from optional still holds a value, so without this reset the window would open
        // again in the next frame.
        guard.waiting.reset();
        ImGui::CloseCurrentPopup();
        // Stored first; the replacement follows only when the sound was stored
        // (a refusal of the library is said on its page and in the status).
        if (answer == Answer::save) save_file(app);
        if (answer == Answer::keep_in_library) {
            session::save_current_to_library(app.session);
            if (app.session.sound.edited())
                app.session.sound.set_status(app.session.library.message_kind, app.session.library.message);
        }
        // Success is read from the sound, not from the calls above. If the user cancels the file
        // dialog, the edits remain, stored is false and the request is dropped; the user has to
        // ask for it again.
        const bool stored = (answer == Answer::save || answer == Answer::keep_in_library) && !app.session.sound.edited();
        if (waiting && (answer == Answer::discard || stored)) carry_out(app, *waiting);
    }
    ImGui::EndPopup();
}

void meeting_window(EditorApp& app) {
    // Worked out afresh in each frame, so the question waits while the unit is being read.
    const bool asking = app.session.sound.meeting_unit() && !app.session.sound.reading();
    if (asking && !ImGui::IsPopupOpen(meeting_title)) ImGui::OpenPopup(meeting_title);
    if (!ImGui::BeginPopupModal(meeting_title, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    // The reason for the question can end while it is open, for instance when reading starts
    // again; the window then closes without an answer.
    if (!asking) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextUnformatted("Your unsaved sound differs from what the JD-Xi holds now (the pages show the JD-Xi's).");
    ImGui::Spacing();
    if (ImGui::Button(meeting_send_label)) {
        // The unit's sound is on the pages as an audition: ending it goes back to the user's
        // sound, while the other button turns it into an edit that can be undone.
        app.session.sound.end_audition();
        ImGui::CloseCurrentPopup();
    }
    app.probe("meeting_send");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The JD-Xi plays your sound again");
    ImGui::SameLine();
    if (ImGui::Button(meeting_take_label)) {
        app.session.sound.keep_audition_as_edit(meeting_take_step, false);
        ImGui::CloseCurrentPopup();
    }
    app.probe("meeting_take");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ctrl+Z brings your sound back");
    ImGui::EndPopup();
}

// A cancelled dialog gives no path and nothing is saved; edit_guard_window notices this by the
// edits that remain.
void save_file(EditorApp& app) {
    auto path =
        app.platform.dialogs->save(params::default_file_name(app.session.sound.edited_sound(), *app.session.params), {"SysEx", "syx"});
    if (path) app.session.sound.save(*path);
}

// The file is chosen before the question about unsaved edits is put, and with edits present it is
// loaded only after the answer.
void load_file(EditorApp& app) {
    auto path = app.platform.dialogs->open({"SysEx", "syx"});
    if (path) replace_sound(app, LoadFile{*path});
}


}  // namespace app
