/* Events and a message loop: downloads a file and shows its progress. */
#include <kestorin/sftp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The handlers receive only the handle and the event's data, so main leaves the command-line
   values here before it connects. */
static const char *expectedFingerprint, *remotePath, *localPath;
/* Stays a failure unless OnDone sees SFTP_OK, so a refused key, connection or transfer needs no
   code of its own. */
static int exitCode = EXIT_FAILURE;

/* A call that is refused raises no event, so its result needs a look too. */
static int Succeeded(SftpHandle sftp, uint32_t result) {
  char text[256] = "";
  int size = sizeof text;
  if (result == SFTP_OK) return 1;
  Sftp_GetErrorText(sftp, (uint16_t)result, text, &size);
  fprintf(stderr, "Error %lu: %s\n", (unsigned long)result, text);
  return 0;
}

/* Without this check, any machine on the way could pose as the server. */
static int OnHostFingerprint(SftpHandle sftp, const char* fingerprint, int* accept) {
  (void)sftp;
  *accept = strcmp(fingerprint, expectedFingerprint) == 0;
  if (!*accept) fprintf(stderr, "Unexpected host key: %s\n", fingerprint);
  return 0;
}

static int OnConnected(SftpHandle sftp, uint16_t code, const char* text) {
  if (code != SFTP_OK) {
    fprintf(stderr, "Error %d: %s\n", code, text);
  } else if (!Succeeded(sftp, Sftp_GetFile(sftp, localPath, remotePath))) {
    /* A refused download brings no Done, and thus no disconnect from OnDone. Without this call the
       loop in main would go on waiting. */
    Sftp_Disconnect(sftp);
  }
  return 0;
}

static int OnProgress(SftpHandle sftp, uint64_t position, uint64_t total) {
  /* No percentage equals -1, so the first event prints even 0%. */
  static int shown = -1;
  /* A position of 50 in 200 gives 25. An empty file has 0 of 0, fails the comparison and shows 100
     without a division by zero. The factor 100.0 moves the product to floating point, where large
     sizes cannot overflow. */
  const int percent = position < total ? (int)(100.0 * position / total) : 100;
  (void)sftp;
  if (percent != shown) printf("\r%s %3d%%", remotePath, percent);
  /* The text ends without a line break, so a buffered stdout could hold it back. */
  fflush(stdout);
  shown = percent;
  return 0;
}

static int OnDone(SftpHandle sftp, uint16_t code, const char* text) {
  putchar('\n');
  if (code != SFTP_OK) fprintf(stderr, "Error %d: %s\n", code, text);
  exitCode = code == SFTP_OK ? EXIT_SUCCESS : EXIT_FAILURE;
  Sftp_Disconnect(sftp);
  return 0;
}

/* Every connection ends here, however it went. */
static int OnDisconnected(SftpHandle sftp) {
  (void)sftp;
  /* Makes GetMessageA return 0, which ends the loop in main. */
  PostQuitMessage(0);
  return 0;
}

int main(int argc, char** argv) {
  static const SftpEvents events = {.HostFingerprint = OnHostFingerprint,
                                    .Connected = OnConnected,
                                    .Progress = OnProgress,
                                    .Done = OnDone,
                                    .Disconnected = OnDisconnected};
  if (argc != 8) {
    fprintf(stderr, "usage: %s HOST PORT LOGIN KEY_FILE 'SHA1 xx:xx:...' REMOTE_FILE ./FILE\n",
            argv[0]);
    return EXIT_FAILURE;
  }
  const char* keyFile = argv[4];
  expectedFingerprint = argv[5];
  remotePath = argv[6];
  localPath = argv[7];

  SftpHandle sftp = Sftp_Create(&events);
  if (!sftp) return EXIT_FAILURE;
  Sftp_SetHostname(sftp, argv[1]);
  Sftp_SetPort(sftp, (uint32_t)atoi(argv[2]));
  Sftp_SetLogin(sftp, argv[3]);
  Sftp_SetAuthentication(sftp, SFTP_AUTH_PUBLIC_KEY);

  /* The key must load before the connection is tried. If either call is refused the loop is
     skipped, as no event would come to end it. */
  if (Succeeded(sftp, Sftp_LoadPrivateKey(sftp, keyFile, "")) &&
      Succeeded(sftp, Sftp_Connect(sftp))) {
    /* GetMessageA gives 0 for the quit message and -1 for an error; the comparison with 0 stops
       the loop on both. */
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
  }
  Sftp_Destroy(sftp);
  return exitCode;
}
