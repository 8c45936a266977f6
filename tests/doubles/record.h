/* The test doubles' shared event log in the prefix: one line per event,
   numbered under a named mutex so events of concurrent processes keep a
   global order. Also the doubles' configuration file. Test code only. */
#ifndef DARIZA_TEST_RECORD_H
#define DARIZA_TEST_RECORD_H
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DZ_TEST_DIR "C:\\dariza-test"
#define DZ_RECORD_LOG DZ_TEST_DIR "\\record.log"
#define DZ_CONFIG_INI DZ_TEST_DIR "\\config.ini"

/* Appends "seq TAB tool TAB image TAB cmdline TAB cwd TAB event TAB extra"
   and a CR LF. `tool` is this module's file name in lower case (for a DLL
   the DLL's own module), `image` its full path, `cmdline` the process's
   command line, `cwd` the current folder. `extra` holds TAB-separated
   key=value facts (may be NULL), to which the process's "pid", its creation
   time "started" and the event's time "at" (100 ns units) are added. Fields are escaped: \\ \t \r \n.
   Returns the sequence number, or 0 when the log could not be written. */
long dz_record(HMODULE self, const char* event, const char* extra);

/* The doubles' settings: section = the tool's base name in lower case
   (e.g. "ostsrv", "update"), read from C:\dariza-test\config.ini. */
int dz_config_int(HMODULE self, const char* key, int fallback);
void dz_config_str(HMODULE self, const char* key, const char* fallback, char* out, DWORD size);

/* The name of a service state as the probe and the service double report
   it: "STOPPED", "START_PENDING", "RUNNING"..., "UNKNOWN" for any other. */
const char* dz_service_state(DWORD state);

/* Appends "key=value" (and a separating TAB when `buf` is not empty). */
void dz_fact(char* buf, size_t size, const char* key, const char* value);
void dz_fact_int(char* buf, size_t size, const char* key, long value);

#ifdef __cplusplus
}
#endif
#endif
