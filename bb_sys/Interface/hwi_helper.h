// Small text and timing helpers of the Beaglebone plug-in.
#pragma once

#include <string>
#include <vector>

namespace Beaglebone::HWIHelper {

void str_to_upper(std::string& text);
void str_to_lower(std::string& text);
bool start_with(const std::string& text, const std::string& prefix);
void mSleep(int ms);
// The non-empty pieces of text between delimiters.
std::vector<std::string> split(const std::string& text, const std::string& delimiter);
// "board:port" into the upper-cased board and the port; throws Exceptions::InvalidName.
void splitBoardSNPort(const std::string& deviceName, std::string& board, int& port);

}  // namespace Beaglebone::HWIHelper
