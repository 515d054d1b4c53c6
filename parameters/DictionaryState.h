#pragma once
// The dictionary windows' program-wide names: the table each window shows, kept from one
// window to the next within a run.
#include <string>

#include "core/ProgramObjects.h" // ActiveDictionaryTable, ProfinetDictionaryTable and the edit-start texts

constexpr const char* ProfinetDictionaryTableName = "TB_TR7N_PPROFINET_EPOS";

// The texts of the dictionary windows' link-lost path.
constexpr const char* DictionaryLinkLostText = "Serial port suddenly closed, parameter module exit.";
constexpr const char* DictionaryLinkLostCaption = "Error";
constexpr const char* ProfinetLinkLostText = "串口突然关闭,参数模块退出";
constexpr const char* ProfinetLinkLostCaption = "错误";

// Table names compared as the windows compare them: without regard to case.
bool SameTableName(const std::string& a, const std::string& b);
