// Driver services and the product's own service.
#pragma once
#include <windows.h>

#include <string>

namespace dariza {

bool CreateDriverService(SC_HANDLE manager, const std::string& name, const std::string& imagePath);
// `error` (when given) gets the start's error, 0 when it started or the
// service could not be opened.
bool StartServiceByName(SC_HANDLE manager, const std::string& name, unsigned long* error = nullptr);
bool DeleteServiceByName(SC_HANDLE manager, const std::string& name);
void InstallDriverService(const std::string& name, const std::string& imagePath);
void RemoveDriverService(const std::string& name);
// Stops the service, waits for it to stop (bounded) and then deletes it; true
// only when it was deleted. RemoveMainService goes on either way.
bool StopAndDeleteService(const std::string& name);
bool IsWin64();
int32_t RunAndGetExitCode(const std::string& cmdline, WORD showMode);

void InstallDrivers();
void InstallMainService();
void NotifyMainService();
void RemoveMainService();

}  // namespace dariza
