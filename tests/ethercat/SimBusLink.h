#pragma once
// A simulated bus that the master opens by name through an in-process link.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "ethercat/EcLink.h"
#include "sim/EcatBus.h"

class SimBusLink {
public:
    explicit SimBusLink(std::string name = "simbus0") : name_(std::move(name)) {
        ec_register_link(name_, [this] { return std::make_unique<Link>(bus); });
    }
    ~SimBusLink() { ec_unregister_link(name_); }
    const std::string& Name() const { return name_; }

    sim::EcatBus bus;

private:
    // Every frame the bus gives back for one sent (none, or a held one before its own) waits to
    // be received.
    class Link : public EcLink {
    public:
        explicit Link(sim::EcatBus& bus) : bus_(bus) {}
        bool Send(const std::uint8_t* frame, std::size_t size) override {
            auto answers = bus_.Answers(EcBytes(frame, frame + size));
            std::lock_guard lock(mutex_);
            for (auto& a : answers)
                queue_.push_back(std::move(a));
            return true;
        }
        int Receive(std::uint8_t* buffer, std::size_t capacity, int) override {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || queue_.front().size() > capacity)
                return 0;
            EcBytes frame = std::move(queue_.front());
            queue_.pop_front();
            std::memcpy(buffer, frame.data(), frame.size());
            return static_cast<int>(frame.size());
        }

    private:
        sim::EcatBus& bus_;
        std::mutex mutex_;
        std::deque<EcBytes> queue_;
    };
    std::string name_;
};
