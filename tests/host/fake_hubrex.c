/* A stand-in for libhubrex.so. Each call appends one line to $FAKE_HUBREX_LOG:
 * "<function>|<arg>|<arg>...". Results and outputs come from the environment:
 * FAKE_HUBREX_CHECK / FAKE_HUBREX_UPGRADE (result, default 1), FAKE_HUBREX_LIST (update
 * list written on success), FAKE_HUBREX_PARAMS (text written into the parameter buffer
 * after the call, when set). Garbage, as a broken library might leave it:
 * FAKE_HUBREX_FILL_LIST / FAKE_HUBREX_FILL_PARAMS = N fill the first N bytes (at most the
 * whole buffer) of the update list / of every parameter buffer with non-zero bytes of
 * every value and no terminator. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/hubrex_api.h"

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

static int result_of(const char* var) {
  const char* v = getenv(var);
  return v ? atoi(v) : 1;
}

static void fill_garbage(char* buf, const char* var) {
  const char* v = getenv(var);
  if (!v) return;
  long n = atol(v);
  if (n > HUBREX_BUFFER_SIZE) n = HUBREX_BUFFER_SIZE;
  for (long i = 0; i < n; ++i) buf[i] = (char)(i % 255 + 1);
}

static void write_params(char* buf) {
  const char* p = getenv("FAKE_HUBREX_PARAMS");
  if (p) {
    strncpy(buf, p, HUBREX_BUFFER_SIZE - 1);
    buf[HUBREX_BUFFER_SIZE - 1] = '\0';
  }
  fill_garbage(buf, "FAKE_HUBREX_FILL_PARAMS");
}

int InitializeAuthorize(char* funcParams) {
  log_call("InitializeAuthorize", funcParams, NULL, NULL, NULL);
  fill_garbage(funcParams, "FAKE_HUBREX_FILL_PARAMS");
  return 0;
}

void FinalizaAuthorize(void) { log_call("FinalizaAuthorize", NULL, NULL, NULL, NULL); }

int CheckUpdateInfo(const char* nsrsbh, const char* productLst, char* updateInfoLst, char* funcParams) {
  log_call("CheckUpdateInfo", nsrsbh, productLst, funcParams, NULL);
  int r = result_of("FAKE_HUBREX_CHECK");
  const char* list = getenv("FAKE_HUBREX_LIST");
  if (r == 0 && list) {
    strncpy(updateInfoLst, list, HUBREX_BUFFER_SIZE - 1);
  }
  fill_garbage(updateInfoLst, "FAKE_HUBREX_FILL_LIST");
  write_params(funcParams);
  return r;
}

int UpgradeOnline(const char* nsrsbh, const char* productLst, const char* entryNames, char* funcParams) {
  log_call("UpgradeOnline", nsrsbh, productLst, entryNames, funcParams);
  write_params(funcParams);
  return result_of("FAKE_HUBREX_UPGRADE");
}
