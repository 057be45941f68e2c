/* carelink: the client library of the suite's service.
 *
 * One function per service request, plus install, removal and presence of
 * the service. Every function returns a result code: success when
 * result % 100 == 0; 2004 when the service is not running, 255 when a
 * request is refused, times out (30 s) or fails inside the library, 2003
 * when the library runs out of memory. Calls from any thread of any process
 * are served one at a time.
 *
 * "drive" is the physical drive number. Wide strings are UTF-16.
 */
#ifndef CARELINK_H
#define CARELINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/* Drive data. The output is written only when the service succeeded. */
int SSDSVCGetDriveInfo(int drive, void* reply /* 3236 bytes */);
int SSDSVCGetIdentify(int drive, void* identify /* 512 bytes */);
int SSDSVCReadLogExt(int drive, void* sctStatus /* 512 bytes */);
int SSDSVCGetTemperature(int drive, int* temperature);
int SSDSVCGetTempHistory(int drive, void* history /* 512 bytes */);
int SSDSVCGetSMART(int drive, void* data, uint32_t length, unsigned char feature, unsigned char logAddress);
/* With buffer null, *length receives the log's length. With a buffer of
 * *length bytes, the log is read into it and *length receives the log's
 * length. */
int SSDSVCGetLog(int drive, uint16_t logAddress, int* length, void* buffer);

/* Optimisation (TRIM) job. status[7]; layout: `count` bytes of the map. */
int SSDSVCTrim(int drive, int analyse);
int SSDSVCTrimCancel(void);
int SSDSVCTrimGetStatus(int status[7]);
int SSDSVCTrimLayout(char* layout, unsigned count);
/* The result area (392 bytes) is written whenever the service answered. */
int SSDSVCTrimGetResult(void* result);
int SSDSVCTrimReset(void);

/* Over-provisioning and scan jobs. Results are written whenever the service
 * answered. */
int SSDSVCOverProv(int drive, int letterIndex, int percent, int allocate);
int SSDSVCOverProvEx(int drive, int letterIndex, int percent, int allocate, int options);
int SSDSVCOverProvExLayout(char* layout, unsigned count);
int SSDSVCOverProvExReset(void);
int SSDSVCOverProvGetResult(int result[3]);
int SSDSVCScan(int drive, int shortTest);
int SSDSVCScanGetResult(int result[3]);

/* Secure erase. *running is always written (0 when the service was not
 * reached). */
int SSDSVCEraseUnit(int drive, int letterMask, int mode, int timeoutSeconds);
int SSDSVCEraseUnitResult(int* running);

/* Drive security: at most 33 password bytes. */
int SSDSVCSetPassword(int drive, const char* password, int length);
int SSDSVCUnlockPassword(int drive, const char* password, int length);

/* System settings: five int32 values. */
int SSDSVCGetConfig(int config[5]);
int SSDSVCSetConfig(const int config[5]);

/* USB media. The list (33800 bytes) is written whenever the service
 * answered. Paths hold at most 260 characters, labels 11; a write carries at
 * most 64 sectors of 512 bytes. */
int SSDSVCGetUSBInfo(void* list);
int SSDSVCOpenUSB(const char16_t* devicePath, int letterMask);
int SSDSVCWriteUSB(uint32_t startSector, uint16_t sectorCount, const void* data);
int SSDSVCCloseUSB(void);
int SSDSVCSetLanguage(const char16_t* targetPath, const char16_t* label, int mediaKind);

/* The service itself. Install and uninstall return 0 or a system error
 * code; SSDSVCIsExist returns 2000 when the service runs, else 2004. */
int SSDSVCInstall(const char16_t* programPath);
int SSDSVCInstallA(const char* programPath);
int SSDSVCUnInstall(void);
int SSDSVCIsExist(void);

#ifdef __cplusplus
}
#endif

#endif /* CARELINK_H */
