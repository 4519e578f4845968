/* Our side of the benchmark: one connection, one piece of work, then the peak memory in KiB. */
#include <kestorin/sftp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t Work(SftpHandle sftp, const char* verb, const char* source, const char* target) {
  if (strcmp(verb, "get") == 0) return Sftp_GetFile(sftp, target, source);
  if (strcmp(verb, "put") == 0) return Sftp_PutFile(sftp, source, target);
  if (strcmp(verb, "get -r") == 0) return Sftp_GetFiles(sftp, target, source, 0);
  if (strcmp(verb, "put -r") == 0) {
    const uint32_t result = Sftp_MakeDir(sftp, target);
    return result != SFTP_OK ? result : Sftp_PutFiles(sftp, source, target, 0);
  }
  /* Only walks the tree: what it costs apart from the transfers. */
  if (strcmp(verb, "loop") == 0) return Sftp_LoopFiles(sftp, source, 0);
  return SFTP_OK;
}

/* Not from getrusage, which also counts the process that started us. */
static void PrintPeakMemory(void) {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return;
  char line[256];
  long peak;
  while (fgets(line, sizeof line, status)) {
    if (sscanf(line, "VmHWM: %ld", &peak) == 1) printf("%ld\n", peak);
  }
  fclose(status);
}

int main(int argc, char** argv) {
  if (argc != 10) {
    fprintf(stderr, "usage: %s PORT LOGIN KEY CIPHER MAC BUFFER_SIZE VERB SOURCE TARGET\n", *argv);
    return EXIT_FAILURE;
  }
  SftpHandle sftp = Sftp_Create(NULL);
  Sftp_SetHostname(sftp, "127.0.0.1");
  Sftp_SetPort(sftp, (uint32_t)atoi(argv[1]));
  Sftp_SetLogin(sftp, argv[2]);
  Sftp_SetAuthentication(sftp, SFTP_AUTH_PUBLIC_KEY);
  Sftp_SetEncryptionList(sftp, argv[4]);
  Sftp_SetHMacList(sftp, argv[5]);
  Sftp_SetBufferSize(sftp, (uint32_t)atoi(argv[6]));
  Sftp_SetBlocking(sftp, 1);

  uint32_t result = Sftp_LoadPrivateKey(sftp, argv[3], "");
  if (result == SFTP_OK) result = Sftp_Connect(sftp);
  if (result == SFTP_OK) result = Work(sftp, argv[7], argv[8], argv[9]);
  Sftp_Disconnect(sftp);
  Sftp_Destroy(sftp);

  if (result != SFTP_OK) fprintf(stderr, "Error %lu\n", (unsigned long)result);
  PrintPeakMemory();
  return result == SFTP_OK ? EXIT_SUCCESS : EXIT_FAILURE;
}
