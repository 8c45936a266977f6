/* Double of the product's service program "ostsrv.exe".
   "/install /silent": creates the service "kaOstrasService" (own process,
   start type from the "start" setting: "auto" or "demand", the default) with
   itself and "/service" as image, records, exits with the "exit" setting.
   "/service": runs as that service: reports START_PENDING for "pending_ms"
   (default 1000), then RUNNING; records every control code it receives and
   the state it was in, and answers a user-defined code (128..255) only
   after "control_ms" (default 0); STOP ends it. */
#include <stdio.h>
#include <string.h>

#include "record.h"

#define SERVICE_NAME "kaOstrasService"

static SERVICE_STATUS_HANDLE g_status_handle;
static SERVICE_STATUS g_status;
static HANDLE g_stop_event;
static CRITICAL_SECTION g_lock;

static void set_state(DWORD state, DWORD waitHint) {
  EnterCriticalSection(&g_lock);
  g_status.dwCurrentState = state;
  g_status.dwWaitHint = waitHint;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) g_status.dwCheckPoint++;
  SetServiceStatus(g_status_handle, &g_status);
  LeaveCriticalSection(&g_lock);
}

static DWORD WINAPI handler(DWORD control, DWORD type, LPVOID data, LPVOID ctx) {
  (void)type; (void)data; (void)ctx;
  char facts[256] = "";
  dz_fact_int(facts, sizeof facts, "code", (long)control);
  dz_fact(facts, sizeof facts, "state", dz_service_state(g_status.dwCurrentState));
  dz_record(NULL, "control", facts);
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    set_state(SERVICE_STOP_PENDING, 2000);
    SetEvent(g_stop_event);
    return NO_ERROR;
  }
  if (control == SERVICE_CONTROL_INTERROGATE) {
    SetServiceStatus(g_status_handle, &g_status);
    return NO_ERROR;
  }
  if (control >= 128 && control <= 255) {
    const int ms = dz_config_int(NULL, "control_ms", 0);
    if (ms > 0) {
      Sleep((DWORD)ms);
      dz_record(NULL, "answered", facts);
    }
  }
  return NO_ERROR;
}

static void WINAPI service_main(DWORD argc, LPSTR* argv) {
  (void)argc; (void)argv;
  g_status_handle = RegisterServiceCtrlHandlerExA(SERVICE_NAME, handler, NULL);
  if (!g_status_handle) return;
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  int pendingMs = dz_config_int(NULL, "pending_ms", 1000);
  set_state(SERVICE_START_PENDING, (DWORD)pendingMs + 1000);
  dz_record(NULL, "start_pending", NULL);
  if (pendingMs > 0) Sleep((DWORD)pendingMs);
  set_state(SERVICE_RUNNING, 0);
  dz_record(NULL, "running", NULL);
  /* Bounded, so a test that never stops the service cannot leave it for ever. */
  WaitForSingleObject(g_stop_event, (DWORD)dz_config_int(NULL, "lifetime_ms", 600000));
  dz_record(NULL, "stopped", NULL);
  set_state(SERVICE_STOPPED, 0);
}

static int install(void) {
  char image[MAX_PATH], cmd[MAX_PATH + 32], start[32], facts[512] = "";
  GetModuleFileNameA(NULL, image, sizeof image);
  snprintf(cmd, sizeof cmd, "\"%s\" /service", image);
  dz_config_str(NULL, "start", "demand", start, sizeof start);
  DWORD startType = lstrcmpiA(start, "auto") == 0 ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
  SC_HANDLE scm = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE svc = scm ? CreateServiceA(scm, SERVICE_NAME, SERVICE_NAME, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL, cmd,
                                       NULL, NULL, NULL, NULL, NULL)
                      : NULL;
  dz_fact_int(facts, sizeof facts, "created", svc != NULL);
  dz_fact_int(facts, sizeof facts, "error", svc ? 0 : (long)GetLastError());
  dz_fact(facts, sizeof facts, "start", startType == SERVICE_AUTO_START ? "auto" : "demand");
  if (svc) CloseServiceHandle(svc);
  if (scm) CloseServiceHandle(scm);
  dz_record(NULL, "install", facts);
  return dz_config_int(NULL, "exit", 0);
}

int main(int argc, char** argv) {
  InitializeCriticalSection(&g_lock);
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpiA(argv[i], "/install") == 0) return install();
    if (lstrcmpiA(argv[i], "/service") == 0) {
      g_stop_event = CreateEventA(NULL, TRUE, FALSE, NULL);
      SERVICE_TABLE_ENTRYA table[] = {{(LPSTR)SERVICE_NAME, service_main}, {NULL, NULL}};
      if (!StartServiceCtrlDispatcherA(table)) {
        char facts[64] = "";
        dz_fact_int(facts, sizeof facts, "error", (long)GetLastError());
        dz_record(NULL, "dispatcher_failed", facts);
        return 1;
      }
      return 0;
    }
  }
  dz_record(NULL, "run", NULL);
  return dz_config_int(NULL, "exit", 0);
}
