import com.nbd.utils.NBDDeviceCDRom;
import com.nbd.utils.NBDDeviceDisk;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.Map;
import java.util.TreeMap;

/**
 * Runs the natives of libvmdisk on a disk and an optical-drive loop device and
 * prints one line per result; the test compares the whole output (with the
 * library's own messages between the lines) with its expected text.
 *
 * <p>Arguments: LIBRARY STUB-DIR DISK-NAME ROM-NAME DISK-IMAGE SHRINK-NAME SHRINK-COMMAND
 * EMPTY-COMMAND
 */
public class DriveAccessCheck {
    static final long GIB = 1L << 30;

    static void say(String line) {
        System.out.println(line);
        System.out.flush();
    }

    static String text(byte[] b, int from, int length) {
        StringBuilder s = new StringBuilder();
        for (int i = from; i < from + length; i++)
            s.append(b[i] >= 0x20 && b[i] < 0x7f ? (char) b[i] : '.');
        return s.toString();
    }

    /** The text with every character outside ASCII as \\uXXXX. */
    static String codes(String text) {
        StringBuilder s = new StringBuilder();
        for (char c : text.toCharArray())
            s.append(c >= 0x20 && c < 0x7f ? String.valueOf(c) : String.format("\\u%04x", (int) c));
        return s.toString();
    }

    static String show(Map<String, String> map) {
        StringBuilder s = new StringBuilder("{");
        for (Map.Entry<String, String> e : map.entrySet())
            s.append(s.length() > 1 ? ", " : "").append(codes(e.getKey())).append("=[").append(codes(e.getValue())).append("]");
        return s.append("}").toString();
    }

    /** A map that refuses every put after the first. */
    static class FailingMap extends TreeMap<String, String> {
        private static final long serialVersionUID = 1L;

        @Override
        public String put(String key, String value) {
            if (!isEmpty())
                throw new IllegalStateException("full");
            return super.put(key, value);
        }
    }

    static File stub;

    static void lsblk(String script) throws IOException {
        try (FileOutputStream out = new FileOutputStream(stub)) {
            out.write(("#!/bin/sh\n" + script).getBytes(StandardCharsets.UTF_8));
        }
        stub.setExecutable(true);
    }

    static void lists(NBDDeviceDisk disk, NBDDeviceCDRom rom) throws IOException {
        lsblk("printf 'sda disk Model A\\nsr0 rom Drive B\\nfd0 disk\\n'\n");
        Map<String, String> disks = new TreeMap<>(), roms = new TreeMap<>();
        say("getDiskDict " + disk.native_getDiskDict(disks) + " " + show(disks));
        say("getCdRomDict " + rom.native_getCdRomDict(roms) + " " + show(roms));

        // The shell that runs the command is killed (the stub itself when
        // the shell ran it in its place).
        lsblk("printf 'sda disk Model A\\nsr0 rom Drive B\\n'\n"
                + "shell=$PPID; read comm </proc/$shell/comm; [ \"$comm\" = sh ] || shell=$$\n"
                + "kill -9 $shell\n");
        disks = new TreeMap<>(Map.of("zz", "kept"));
        roms = new TreeMap<>(Map.of("zz", "kept"));
        say("getDiskDict (killed) " + disk.native_getDiskDict(disks) + " " + show(disks));
        say("getCdRomDict (killed) " + rom.native_getCdRomDict(roms) + " " + show(roms));

        // The shell survives the command, which a signal ended: 128 + 9.
        lsblk("printf 'sda disk Model A\\nsr0 rom Drive B\\n'\n/bin/sh -c 'kill -9 $$'\n");
        disks = new TreeMap<>(Map.of("zz", "kept"));
        roms = new TreeMap<>(Map.of("zz", "kept"));
        say("getDiskDict (command killed) " + disk.native_getDiskDict(disks) + " " + show(disks));
        say("getCdRomDict (command killed) " + rom.native_getCdRomDict(roms) + " " + show(roms));

        // UTF-8 of four bytes, a name outside ASCII, a Latin-1 byte.
        lsblk("printf 'sda disk Disk \\360\\237\\222\\276 X\\nsd\\303\\251 disk \\342\\202\\254\\n"
                + "sr0 rom Drive 80\\260C\\n'\n");
        disks = new TreeMap<>();
        roms = new TreeMap<>();
        say("getDiskDict (UTF-8) " + disk.native_getDiskDict(disks) + " " + show(disks));
        say("getCdRomDict (not UTF-8) " + rom.native_getCdRomDict(roms) + " " + show(roms));

        lsblk("printf 'sr1  rom   DVD  RW \\nsr0  rom   BD\\nsdb  disk  \\nsda  disk  X\\nsda  disk  Y\\n'\nexit 1\n");
        disks = new TreeMap<>(Map.of("zz", "kept"));
        roms = new TreeMap<>();
        say("getDiskDict (status 1) " + disk.native_getDiskDict(disks) + " " + show(disks));
        say("getCdRomDict (status 1) " + rom.native_getCdRomDict(roms) + " " + show(roms));

        FailingMap failing = new FailingMap();
        say("getCdRomDict (put throws) " + rom.native_getCdRomDict(failing) + " " + show(failing));
        say("getDiskDict (null map) " + disk.native_getDiskDict(null));

        stub.setExecutable(false);
        disks = new TreeMap<>(Map.of("zz", "kept"));
        say("getDiskDict (cannot run) " + disk.native_getDiskDict(disks) + " " + show(disks));
        stub.delete();
        roms = new TreeMap<>(Map.of("zz", "kept"));
        say("getCdRomDict (not there) " + rom.native_getCdRomDict(roms) + " " + show(roms));
    }

    /** Reads past the end of a disk that shrank while it was open. */
    static void shrinking(NBDDeviceDisk disk, String name, String shrink) throws IOException, InterruptedException {
        long fd = disk.native_open(name);
        byte[] b = new byte[8];
        say("before shrinking: " + disk.native_read(fd, b, 512 * 1024, 8) + " " + text(b, 0, 8));
        say("shrink " + new ProcessBuilder(shrink).inheritIO().start().waitFor());
        say("shrunk size " + disk.native_getSize(fd));
        say("read past the new end: " + disk.native_read(fd, b, 512 * 1024, 8) + " " + text(b, 0, 8));
        disk.native_close(fd);
    }

    /** Reads from a disk whose size dropped to 0, as a disk that went away. */
    static void emptied(NBDDeviceDisk disk, NBDDeviceCDRom rom, String name, String empty)
            throws IOException, InterruptedException {
        long fd = disk.native_open(name);
        int rfd = rom.native_open(name);
        byte[] b = new byte[8];
        say("empty " + new ProcessBuilder(empty).inheritIO().start().waitFor());
        say("emptied size " + disk.native_getSize(fd));
        say("read from the emptied disk: " + disk.native_read(fd, b, 0, 8));
        say("cdrom read from the emptied disk: " + rom.native_read(rfd, b, 512 * 1024, 8));
        say("read of 0 bytes from the emptied disk: " + disk.native_read(fd, b, 0, 0));
        rom.native_close(rfd);
        disk.native_close(fd);
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        System.load(args[0]);
        stub = new File(args[1], "lsblk");
        String diskName = args[2], romName = args[3];
        NBDDeviceDisk disk = new NBDDeviceDisk();
        NBDDeviceCDRom rom = new NBDDeviceCDRom();

        long fd = disk.native_open(diskName);
        say("disk open " + (fd >= 0 ? "ok" : "failed"));
        long size = disk.native_getSize(fd);
        say("disk size " + size);

        byte[] high = "ABOVE-4-GIB".getBytes(StandardCharsets.US_ASCII);
        long across = (4 * GIB) - 4;
        say("write 11 at 5 GiB: " + disk.native_write(fd, high, 5 * GIB, 11));
        say("write 8 across 4 GiB: " + disk.native_write(fd, "abcdefgh".getBytes(StandardCharsets.US_ASCII), across, 8));
        byte[] buf = new byte[16];
        say("read 11 at 5 GiB: " + disk.native_read(fd, buf, 5 * GIB, 11) + " " + text(buf, 0, 11));
        say("read 8 across 4 GiB: " + disk.native_read(fd, buf, across, 8) + " " + text(buf, 0, 8));
        byte[] tail = new byte[8];
        java.util.Arrays.fill(tail, (byte) '-');
        say("read at the end: " + disk.native_read(fd, tail, size, 8) + " " + text(tail, 0, 8));
        disk.native_write(fd, "XY".getBytes(StandardCharsets.US_ASCII), size - 2, 2);
        java.util.Arrays.fill(tail, (byte) '-');
        say("read across the end: " + disk.native_read(fd, tail, size - 2, 8) + " " + text(tail, 0, 8));
        say("read 17 into 16: " + disk.native_read(fd, buf, 0, 17));
        say("read -1: " + disk.native_read(fd, buf, 0, -1));
        say("write 17 from 16: " + disk.native_write(fd, buf, 0, 17));
        say("read into null: " + disk.native_read(fd, null, 0, 1));
        say("write from null: " + disk.native_write(fd, null, 0, 1));
        // The open descriptor's number plus 2^32: cut to int it would be the disk.
        long beyond = fd + (1L << 32);
        say("beyond int size " + disk.native_getSize(beyond));
        say("beyond int read " + rom.native_read(beyond, buf, 0, 1));
        say("beyond int write " + disk.native_write(beyond, buf, 0, 1));
        disk.native_close(beyond);
        say("size after closing beyond int " + disk.native_getSize(fd));
        disk.native_close(fd);

        try (RandomAccessFile image = new RandomAccessFile(args[4], "r")) {
            image.seek(5 * GIB);
            image.readFully(buf, 0, 11);
            say("image at 5 GiB: " + text(buf, 0, 11));
            image.seek(across);
            image.readFully(buf, 0, 8);
            say("image across 4 GiB: " + text(buf, 0, 8));
            image.seek(GIB); // 5 GiB cut to 32 bits
            image.readFully(buf, 0, 11);
            say("image at 1 GiB: " + text(buf, 0, 11));
        }

        say("closed size " + disk.native_getSize(fd));
        say("closed read " + disk.native_read(fd, buf, 0, 1));
        say("closed write " + disk.native_write(fd, buf, 0, 1));

        say("disk open missing " + disk.native_open("no-such-device"));
        say("disk open long name " + disk.native_open("x".repeat(40)));
        say("disk open null " + disk.native_open(null));
        say("disk open ./ name " + disk.native_open("./" + diskName));
        say("cdrom open ../ name " + rom.native_open("../dev/" + romName));
        long roFd = disk.native_open(romName); // a read-only device
        say("write to the optical drive: " + disk.native_write(roFd, buf, 0, 1));
        disk.native_close(roFd);

        int rfd = rom.native_open(romName);
        say("cdrom open " + (rfd >= 0 ? "ok" : "failed"));
        say("cdrom size " + rom.native_getSize(rfd));
        say("cdrom read at 0: " + rom.native_read(rfd, buf, 0, 10) + " " + text(buf, 0, 10));
        say("cdrom read at 32 KiB: " + rom.native_read(rfd, buf, 32768, 6) + " " + text(buf, 0, 6));
        java.util.Arrays.fill(buf, (byte) '-');
        say("cdrom read across the end: " + rom.native_read(rfd, buf, (1 << 20) - 3, 8) + " " + text(buf, 0, 8));
        say("cdrom read 17 into 16: " + rom.native_read(rfd, buf, 0, 17));
        say("cdrom read into null: " + rom.native_read(rfd, null, 0, 1));
        rom.native_close(rfd);
        say("cdrom closed size " + rom.native_getSize(rfd));
        say("cdrom open missing " + rom.native_open("no-such-device"));
        say("cdrom open null " + rom.native_open(null));

        shrinking(disk, args[5], args[6]);
        emptied(disk, rom, args[5], args[7]);
        lists(disk, rom);
        say("done");
    }
}
