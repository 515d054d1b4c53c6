/*
 * Checks sim::AuxiliaryCommands, the drive side of the command handshake: the done word it answers
 * for a command, which registers count as command registers, and how an answer lands in register
 * memory.
 */
#include "sim/AuxiliaryCommands.h"

#include <gtest/gtest.h>

// Commands with a 0xF0 high byte have their bytes exchanged, so 0xF03C gives 0x3CF0. The others
// are complemented, so 17 = 0x0011 gives 0xFFEE and 0xBB00 gives 0x44FF.
TEST(AuxiliaryCommands, DoneWordExchangesBytesOrComplements) {
    struct Case {
        std::uint16_t command;
        std::uint16_t done;
    };
    const Case cases[] = {{0xF03C, 0x3CF0}, {0xF03E, 0x3EF0}, {17, 0xFFEE}, {36, 0xFFDB}, {0xBB00, 0x44FF}};
    for (const auto& c : cases)
        EXPECT_EQ(sim::AuxiliaryCommands::DoneWord(c.command), c.done) << c.command;
}

// Accepts 0x1100, 0x276C plus zero to five times 2048, and 0x27FE and 0x27FE + 2048. The register
// after a command register and 0x276C + 6 * 2048 are refused.
TEST(AuxiliaryCommands, CommandRegistersOfEveryLayout) {
    for (std::uint16_t reg : {0x1100, 0x276C, 0x2F6C, 0x376C, 0x276C + 5 * 2048, 0x27FE, 0x27FE + 2048})
        EXPECT_TRUE(sim::AuxiliaryCommands::IsCommandRegister(reg)) << reg;
    for (std::uint16_t reg : {0x1101, 0x276D, 0x27FF, 0x276C + 6 * 2048, 0})
        EXPECT_FALSE(sim::AuxiliaryCommands::IsCommandRegister(reg)) << reg;
}

TEST(AuxiliaryCommands, AnswersInRegisterMemory) {
    sim::SimDrive drive;
    auto aux = std::make_shared<sim::AuxiliaryCommands>();
    drive.AddBehaviour(aux);
    // Never answering leaves the done register at 0, and a word that is not a known command is not
    // counted.
    aux->NeverAnswer();
    drive.MasterWrite(0x276C, 17);
    EXPECT_EQ(drive.Register(0x276D), 0);
    drive.MasterWrite(0x276C, 0x1234); // another handshake's word: not this module's
    EXPECT_EQ(aux->CommandsSeen(), 1);

    // Once AnswerOnRead(1) is set, a read of the done register makes the module put the done word
    // into memory and return nothing itself, so register memory answers with 0x44FF.
    aux->AnswerOnRead(1);
    drive.MasterWrite(0x1100, 0xBB00);
    sim::Request read;
    // Slave 0, function 3, address 0x1101, count 1, then two zero bytes where the CRC goes.
    read.frame = {0, 3, 0x11, 0x01, 0, 1, 0, 0};
    read.function = 3;
    EXPECT_FALSE(aux->Handle(drive, read).has_value()) << "the register memory answers";
    EXPECT_EQ(drive.Register(0x1101), 0x44FF);
}
