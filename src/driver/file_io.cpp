// Moving any number of bytes between a stream and the transfer buffer.  The
// stream calls take a 16-bit count and must not run past the end of a
// segment, so the bytes go in fragments from a normalised position.
#include "zelkov/driver.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"

constexpr WORD FRAGMENT_SIZE = 32768;

static WORD FragmentSize(DWORD cbLeft)
{
    return cbLeft < FRAGMENT_SIZE ? (WORD)cbLeft : FRAGMENT_SIZE;
}

// A fragment that comes up short is the end of the file, which is no error:
// the rest of the buffer keeps what it held.
BOOL read_file(PLATFILE *hFile, LHP lhpBuffer, DWORD cbReadSize)
{
    if (bVerbose & VERBOSE_FILE)
        printf_err("Reading from file to %lp len %lx\n", lhpBuffer, cbReadSize);
    WORD cbSizeRead = FRAGMENT_SIZE;
    while (cbReadSize != 0 && cbSizeRead == FRAGMENT_SIZE) {
        Normalise(&lhpBuffer);
        WORD cbSizeToRead = FragmentSize(cbReadSize);
        if (bVerbose & VERBOSE_FILE)
            printf_err("Reading fragment from file into %lp len %x, %lx left              \r",
                       lhpBuffer, cbSizeToRead, cbReadSize);
        cbSizeRead = plat_fread(lhpBuffer, cbSizeToRead, hFile);
        if (plat_ferror(hFile)) {
            print_error("Input File");
            return FALSE;
        }
        if (bVerbose & VERBOSE_FILE)
            printf_err("Read fragment from file into %lp len %x                             \n",
                       lhpBuffer, cbSizeRead);
        lhpBuffer = LhpAdd(lhpBuffer, cbSizeRead);
        cbReadSize -= cbSizeRead;
    }
    return TRUE;
}

// Only the error indicator tells a failed write; the count is not trusted.
BOOL write_file(PLATFILE *hFile, LHP lhpBuffer, DWORD cbWriteSize)
{
    if (bVerbose & VERBOSE_FILE)
        printf_err("Writing %lp, len %lx to file...\n", lhpBuffer, cbWriteSize);
    while (cbWriteSize != 0) {
        Normalise(&lhpBuffer);
        WORD cbSizeToWrite = FragmentSize(cbWriteSize);
        if (bVerbose & VERBOSE_FILE)
            printf_err("Writing fragment %lp len %x, %lx left, to file            \r", lhpBuffer,
                       cbSizeToWrite, cbWriteSize);
        plat_fwrite(lhpBuffer, cbSizeToWrite, hFile);
        if (plat_ferror(hFile)) {
            print_error("Output File");
            return FALSE;
        }
        lhpBuffer = LhpAdd(lhpBuffer, cbSizeToWrite);
        cbWriteSize -= cbSizeToWrite;
    }
    if (bVerbose & VERBOSE_FILE)
        printf_err("Finished Writing to file...\n");
    return TRUE;
}
