// termios2 gives the exact bit rate, also for rates without a B constant.
#include "LineSpeed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

// On failure *out keeps its old values.
bool readLineParams(int fd, LineParams *out)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // termios2 holds the speed as a plain number, here taken from the output side.
    out->baud = int(t.c_ospeed);
    out->dataBits = (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS6 ? 6 : 5;
    out->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    out->parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    return true;
}

bool writeLineParams(int fd, const LineParams &p)
{
    struct termios2 t;
    // Reads the present settings first, so that flags not named below survive.
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Raw: no translation, no echo, no signals, bytes as they come.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | CRTSCTS);
    // BOTHER makes the kernel use the numeric speed fields. Data bits other than 7 become 8.
    t.c_cflag |= CREAD | CLOCAL | (p.dataBits == 7 ? CS7 : CS8) | BOTHER;
    if (p.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (p.parity != 'N')
        t.c_cflag |= PARENB | (p.parity == 'O' ? PARODD : 0);
    // The input speed has its own selector, IBSHIFT bits higher; it needs BOTHER too for c_ispeed
    // to count.
    t.c_cflag &= ~(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = t.c_ospeed = unsigned(p.baud);
    // A blocking read waits for one byte, then returns what is there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}
