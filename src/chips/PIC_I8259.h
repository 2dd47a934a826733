// The Intel 8259A programmable interrupt controller, and the master/slave
// pair of the PC/AT. Machines install a chip's ports, SetIRQ and GetIRQ on
// the system bus; the chip itself knows nothing of the bus or of scripts.
#pragma once

#include <array>
#include <cstdint>

namespace velmoran {

class tPIC_i8259 {
public:
    tPIC_i8259() = default;

    bool HasIRQ(uint8_t line) const;
    bool HasIRQs() const { return irr_ != 0; }

    // Port 0 takes ICW1, OCW2 and OCW3 and reads IRR, ISR or the poll word;
    // port 1 takes ICW2-ICW4 during initialisation, OCW1 otherwise, and reads IMR.
    void SetPort0(uint8_t value);
    uint8_t GetPort0();
    void SetPort1(uint8_t value);
    uint8_t GetPort1() const { return imr_; }

    // Counts a request up (level true) or down on line 0-7. False: the line is
    // out of range, its counter is full, or there was nothing to take back.
    bool SetIRQ(int32_t line, bool level);

    // The interrupt to deliver (a vector in 8086 mode, the line in 8080 mode)
    // and its table offset or CALL address, or -1 with address untouched.
    // Ack consumes the request and marks it in service.
    int32_t GetIRQ(bool ack, uint32_t& address);

    uint8_t IRQ0Index() const { return vectorBase_; }

    // The line GetIRQ would deliver now, or -1; lets a cascade see which line
    // the chip answers for whatever vector format it is in.
    int32_t EligibleRequest() const;

    static constexpr uint32_t MaxRequests = 16;

private:
    enum : uint8_t { RotateOnEOI = 0x01, AutoEOI = 0x02, SpecialMask = 0x04, PollPending = 0x08 };
    enum : uint8_t { PendingICW2 = 0x01, PendingICW3 = 0x02, PendingICW4 = 0x04 };
    enum : uint8_t { ReadIRR = 2, ReadISR = 3 };

    void WriteICW1(uint8_t value);
    void WriteOCW2(uint8_t value);
    void WriteOCW3(uint8_t value);
    int32_t HighestInService() const;
    void EndOfInterrupt(bool rotate);
    void SetPriorityBelow(int32_t line) { priorityBase_ = static_cast<uint8_t>((line + 1) & 7); }
    void Acknowledge(int32_t line);
    bool CountDown(int32_t line);

    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0;
    std::array<uint32_t, 8> requestCount_{};
    uint8_t icw1_ = 0;
    uint8_t icw2_ = 0;
    uint8_t icw3_ = 0;
    uint8_t icw4_ = 0;
    uint8_t initPending_ = 0;
    uint8_t priorityBase_ = 0; // the highest-priority line; priority falls upward from it
    uint8_t vectorBase_ = 0;
    uint8_t modeFlags_ = 0;
    uint8_t readRegister_ = ReadIRR;
};

// The PC/AT pair: lines 0-7 on the master, 8-15 on the slave, whose output
// drives the master's line 2. The chips belong to their own owners; until
// both are named the pair takes no request and delivers nothing.
class tPICs_i8259AT {
public:
    void SetPICs(tPIC_i8259* master, tPIC_i8259* slave);

    bool SetIRQ(int32_t line, bool level);
    int32_t GetIRQ(bool ack, uint32_t& address);

    static constexpr int32_t CascadeLine = 2;

private:
    bool Ready() const { return master_ != nullptr && slave_ != nullptr; }

    tPIC_i8259* master_ = nullptr;
    tPIC_i8259* slave_ = nullptr;
};

} // namespace velmoran
