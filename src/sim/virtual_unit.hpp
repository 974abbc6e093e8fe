#pragma once
// The simulated unit on in-process virtual MIDI ports: a destination that takes
// what the editor sends and a source that carries the replies, both under the
// unit's name. Replies leave from the unit's own thread ("jdxi-sim-unit"), after
// the delay the faults ask for and in pieces when `chunk_bytes` is set, so a
// sender is never held up by the unit.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/virtual_ports.hpp"
#include "sim/unit_model.hpp"

namespace sim {

class VirtualUnit {
public:
    VirtualUnit(std::shared_ptr<midi::VirtualMidi> midi, const params::ParamMap& map, std::string name = "JD-Xi");
    ~VirtualUnit();
    VirtualUnit(const VirtualUnit&) = delete;
    VirtualUnit& operator=(const VirtualUnit&) = delete;

    void set_faults(const Faults& faults);
    // Removes both ports (as when the unit is switched off) / adds them again.
    // Replies still waiting are dropped on vanishing.
    void vanish();
    void reappear();
    bool present() const;
    // A change made on the unit itself (its front panel): written into its
    // memory and sent out as a data set, unasked, as the unit does.
    void panel(uint32_t address, std::span<const uint8_t> data);

    // Waits until no reply is waiting to be emitted (delays included).
    void flush();

    // Runs `f` on the model under the unit's lock.
    template <class F>
    auto with_model(F&& f) {
        std::lock_guard lock(model_mutex_);
        return f(model_);
    }
    std::vector<Received> log() const;
    params::ProgramImage memory() const;
    bool note_held() const;

private:
    void receive(std::span<const uint8_t> message);
    void run();

    std::shared_ptr<midi::VirtualMidi> midi_;
    std::string name_;

    mutable std::mutex model_mutex_;
    UnitModel model_;

    // Ports; the emitting thread holds this lock while it emits.
    mutable std::mutex ports_mutex_;
    std::unique_ptr<midi::VirtualSource> source_;
    std::unique_ptr<midi::VirtualDestination> destination_;

    // Replies by the time they are due (equal times keep their order).
    std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    std::multimap<Clock::time_point, Bytes> due_;
    bool emitting_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sim
