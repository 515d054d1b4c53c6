#pragma once
// A simulated bus that the master opens by name through an in-process link.
#include <memory>
#include <string>

#include "ethercat/EcLink.h"
#include "sim/EcatBus.h"

class SimBusLink {
public:
    explicit SimBusLink(std::string name = "simbus0") : name_(std::move(name)) {
        ec_register_link(name_, [this] {
            return std::make_unique<InProcessLink>([this](const EcBytes& frame) { return bus.Process(frame); });
        });
    }
    ~SimBusLink() { ec_unregister_link(name_); }
    const std::string& Name() const { return name_; }

    sim::EcatBus bus;

private:
    std::string name_;
};
