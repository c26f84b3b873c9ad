/* A stand-in for libhubrex.so. Each call appends one line to $FAKE_HUBREX_LOG:
 * "<function>|<arg>|<arg>...". Results and outputs come from the environment:
 * FAKE_HUBREX_CHECK / FAKE_HUBREX_UPGRADE (result, default 1), FAKE_HUBREX_LIST (update
 * list written on success), FAKE_HUBREX_PARAMS (text written into the parameter buffer
 * after the call, when set). Garbage, as a broken library might leave it:
 * FAKE_HUBREX_FILL_LIST / FAKE_HUBREX_FILL_PARAMS = N fill the first N bytes (at most the
 * whole buffer) of the update list / of every parameter buffer with non-zero bytes of
 * every value and no terminator. Faults: FAKE_HUBREX_HANG / FAKE_HUBREX_ABORT = a function
 * name make that function sleep for ever / abort(); FAKE_HUBREX_STDOUT = text every call
 * prints to stdout, as chatty libraries do.
 * With FAKE_HUBREX_CONTROL naming a file, the settings (all but the log) are read from its
 * NAME=VALUE lines at every call instead, so a test can change them while the library is
 * loaded in another process. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/update/hubrex_api.h"

/* A setting's value: from the control file when there is one, else the environment. */
static const char* setting(const char* name) {
  static char values[8][16384];
  static int next = 0;
  const char* control = getenv("FAKE_HUBREX_CONTROL");
  if (!control) return getenv(name);
  FILE* f = fopen(control, "r");
  if (!f) return NULL;
  char* value = values[next];
  next = (next + 1) % 8;
  size_t len = strlen(name);
  const char* found = NULL;
  while (fgets(value, sizeof values[0], f)) {
    if (strncmp(value, name, len) != 0 || value[len] != '=') continue;
    value[strcspn(value, "\n")] = '\0';
    found = value + len + 1;
    break;
  }
  fclose(f);
  return found;
}

static void log_call(const char* fn, const char* a, const char* b, const char* c, const char* d) {
  const char* path = getenv("FAKE_HUBREX_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s", fn);
  const char* args[] = {a, b, c, d};
  for (int i = 0; i < 4; ++i)
    if (args[i]) fprintf(f, "|%s", args[i]);
  fprintf(f, "\n");
  fclose(f);
}

static void fault_point(const char* fn) {
  const char* out = setting("FAKE_HUBREX_STDOUT");
  if (out) {
    fputs(out, stdout);
    fflush(stdout);
  }
  const char* hang = setting("FAKE_HUBREX_HANG");
  if (hang && strcmp(hang, fn) == 0)
    for (;;) pause();
  const char* crash = setting("FAKE_HUBREX_ABORT");
  if (crash && strcmp(crash, fn) == 0) abort();
}

static int result_of(const char* var) {
  const char* v = setting(var);
  return v ? atoi(v) : 1;
}

static void fill_garbage(char* buf, const char* var) {
  const char* v = setting(var);
  if (!v) return;
  long n = atol(v);
  if (n > HUBREX_BUFFER_SIZE) n = HUBREX_BUFFER_SIZE;
  for (long i = 0; i < n; ++i) buf[i] = (char)(i % 255 + 1);
}

static void write_params(char* buf) {
  const char* p = setting("FAKE_HUBREX_PARAMS");
  if (p) {
    strncpy(buf, p, HUBREX_BUFFER_SIZE - 1);
    buf[HUBREX_BUFFER_SIZE - 1] = '\0';
  }
  fill_garbage(buf, "FAKE_HUBREX_FILL_PARAMS");
}

int InitializeAuthorize(char* funcParams) {
  log_call("InitializeAuthorize", funcParams, NULL, NULL, NULL);
  fault_point("InitializeAuthorize");
  fill_garbage(funcParams, "FAKE_HUBREX_FILL_PARAMS");
  return 0;
}

void FinalizaAuthorize(void) {
  log_call("FinalizaAuthorize", NULL, NULL, NULL, NULL);
  fault_point("FinalizaAuthorize");
}

int CheckUpdateInfo(const char* nsrsbh, const char* productLst, char* updateInfoLst, char* funcParams) {
  log_call("CheckUpdateInfo", nsrsbh, productLst, funcParams, NULL);
  fault_point("CheckUpdateInfo");
  int r = result_of("FAKE_HUBREX_CHECK");
  const char* list = setting("FAKE_HUBREX_LIST");
  if (r == 0 && list) {
    strncpy(updateInfoLst, list, HUBREX_BUFFER_SIZE - 1);
  }
  fill_garbage(updateInfoLst, "FAKE_HUBREX_FILL_LIST");
  write_params(funcParams);
  return r;
}

int UpgradeOnline(const char* nsrsbh, const char* productLst, const char* entryNames, char* funcParams) {
  log_call("UpgradeOnline", nsrsbh, productLst, entryNames, funcParams);
  fault_point("UpgradeOnline");
  write_params(funcParams);
  return result_of("FAKE_HUBREX_UPGRADE");
}
