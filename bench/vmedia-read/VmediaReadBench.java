import com.nbd.utils.NBDDeviceDisk;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;

/**
 * Reads a whole device with NBDDeviceDisk.native_read and, as the reference,
 * with FileChannel.read into a heap buffer of the same block size; rounds of
 * the two alternate, each side first every other round, and the median MB/s
 * of each is printed.
 *
 * <p>Arguments: LIBRARY DEVICE-NAME [ROUNDS]
 */
public class VmediaReadBench {
    static double nativeRate(NBDDeviceDisk disk, long fd, long size, int block) {
        byte[] buf = new byte[block];
        long start = System.nanoTime();
        for (long off = 0; off < size; off += block)
            if (disk.native_read(fd, buf, off, block) != 0)
                throw new IllegalStateException("native_read failed at " + off);
        return size / 1e6 / ((System.nanoTime() - start) / 1e9);
    }

    static double channelRate(FileChannel ch, long size, int block) throws IOException {
        ByteBuffer buf = ByteBuffer.allocate(block);
        long start = System.nanoTime();
        for (long off = 0; off < size; off += block) {
            buf.clear();
            while (buf.hasRemaining())
                if (ch.read(buf, off + buf.position()) < 0)
                    throw new IllegalStateException("end of device at " + off);
        }
        return size / 1e6 / ((System.nanoTime() - start) / 1e9);
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }

    public static void main(String[] args) throws IOException {
        System.load(args[0]);
        String name = args[1];
        int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 7;
        NBDDeviceDisk disk = new NBDDeviceDisk();
        long fd = disk.native_open(name);
        if (fd < 0)
            throw new IllegalStateException("cannot open " + name);
        long size = disk.native_getSize(fd);
        System.out.printf("device /dev/%s, %d MiB, %d rounds each%n", name, size >> 20, rounds);
        System.out.println("| block | native_read MB/s | FileChannel.read MB/s | ratio | target 0.5 |");
        System.out.println("|---|---|---|---|---|");
        try (FileChannel ch = FileChannel.open(Path.of("/dev/" + name), StandardOpenOption.READ)) {
            for (int block : new int[] {64 << 10, 1 << 20}) {
                nativeRate(disk, fd, size, block); // warm-up of both paths
                channelRate(ch, size, block);
                double[] nat = new double[rounds], ref = new double[rounds];
                // Either side first in turn, so that neither always reads
                // right after the other.
                for (int r = 0; r < rounds; r++) {
                    if (r % 2 == 0) {
                        nat[r] = nativeRate(disk, fd, size, block);
                        ref[r] = channelRate(ch, size, block);
                    } else {
                        ref[r] = channelRate(ch, size, block);
                        nat[r] = nativeRate(disk, fd, size, block);
                    }
                }
                double n = median(nat), f = median(ref);
                System.out.printf("| %s | %.0f | %.0f | %.2f | %s |%n",
                        block >= 1 << 20 ? (block >> 20) + " MiB" : (block >> 10) + " KiB", n, f, n / f,
                        n / f >= 0.5 ? "met" : "MISSED");
            }
        }
        disk.native_close(fd);
    }
}
