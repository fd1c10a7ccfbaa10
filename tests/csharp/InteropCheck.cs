// Every declaration of examples/csharp/TessaroNative.cs called through Mono, with the checks of
// tests/capi/c_program.c: a wrong type, size or direction in a declaration shows as a wrong
// value here. Against the modules run_csharp.sh simulates: COM3, a TQM-5502AI with firmware
// 1.00, range codes 0A and 0B and values +01.250 and -12.000, and COM4, a TQM-5508AI; the
// working directory holds the range catalogue. Exit code 0 when every check held.
using System;
using System.Runtime.CompilerServices;
using Tessaro.Interop;

static class InteropCheck
{
    static int failures = 0;

    static void Check(bool condition, string what, [CallerLineNumber] int line = 0)
    {
        if (condition)
            return;
        Console.Error.WriteLine("InteropCheck.cs:{0}: check failed: {1}", line, what);
        ++failures;
    }

    static void CheckStatus(uint status, uint expected, string what, [CallerLineNumber] int line = 0)
    {
        Check(status == expected, string.Format("{0} answered 0x{1:X8}, not 0x{2:X8}", what, status, expected), line);
    }

    static void CheckIdentity(uint module)
    {
        var text = new byte[64];
        uint channels;
        CheckStatus(TessaroNative.tessaro_port_name(module, text, (uint)text.Length), TessaroNative.StatusSuccess, "port_name");
        Check(TessaroNative.Text(text) == "COM3", "port name " + TessaroNative.Text(text));
        CheckStatus(TessaroNative.tessaro_name(module, text, (uint)text.Length), TessaroNative.StatusSuccess, "name");
        Check(TessaroNative.Text(text) == "TQM-5502AI", "name " + TessaroNative.Text(text));
        CheckStatus(TessaroNative.tessaro_firmware(module, text, (uint)text.Length), TessaroNative.StatusSuccess, "firmware");
        Check(TessaroNative.Text(text) == "1.00", "firmware " + TessaroNative.Text(text));
        CheckStatus(TessaroNative.tessaro_channel_count(module, out channels), TessaroNative.StatusSuccess, "channel_count");
        Check(channels == 2, "channels " + channels);

        // A size smaller than the array: cut, terminated, nothing written past the size.
        var small = new byte[8];
        for (int i = 0; i < small.Length; ++i)
            small[i] = (byte)'x';
        CheckStatus(TessaroNative.tessaro_name(module, small, 4), TessaroNative.StatusMoreData, "name into 4 bytes");
        Check(TessaroNative.Text(small) == "TQM", "cut name " + TessaroNative.Text(small));
        Check(small[4] == (byte)'x', "byte past the size written");
    }

    static void CheckValues(uint module)
    {
        double value;
        CheckStatus(TessaroNative.tessaro_read_value(module, 1, out value), TessaroNative.StatusSuccess, "read_value");
        Check(value == -12.0, "value " + value);

        var values = new double[8];
        uint count;
        CheckStatus(TessaroNative.tessaro_read_values(module, values, (uint)values.Length, out count),
                    TessaroNative.StatusSuccess, "read_values");
        Check(count == 2 && values[0] == 1.25 && values[1] == -12.0,
              string.Format("{0} values {1} {2}", count, values[0], values[1]));
        CheckStatus(TessaroNative.tessaro_read_values(module, values, 1, out count), TessaroNative.StatusMoreData,
                    "read_values into 1");
        Check(count == 2, "count with too small a capacity " + count);

        var text = new byte[32];
        CheckStatus(TessaroNative.tessaro_read_text(module, -1, text, (uint)text.Length), TessaroNative.StatusSuccess, "read_text");
        Check(TessaroNative.Text(text) == "+01.250-12.000", "text " + TessaroNative.Text(text));
        CheckStatus(TessaroNative.tessaro_read_value(module, 2, out value), TessaroNative.StatusInvalidParameter,
                    "read_value of channel 2");
    }

    static void CheckRanges(uint module)
    {
        TessaroRange range;
        uint code;
        CheckStatus(TessaroNative.tessaro_get_range(module, 1, out range), TessaroNative.StatusSuccess, "get_range");
        Check(range.Code == 0x0B && range.Minimum == 4 && range.Maximum == 20 && range.Unit == "mA",
              string.Format("range {0:X2} {1}..{2} {3}", range.Code, range.Minimum, range.Maximum, range.Unit));

        CheckStatus(TessaroNative.tessaro_set_range(module, 1, 0, 10, "V", out code), TessaroNative.StatusSuccess, "set_range");
        Check(code == 0x0A, "code set " + code);
        CheckStatus(TessaroNative.tessaro_get_range_code(module, 1, out code), TessaroNative.StatusSuccess, "get_range_code");
        Check(code == 0x0A, "code read " + code);

        CheckStatus(TessaroNative.tessaro_set_range_code(module, 0, 0x0B), TessaroNative.StatusSuccess, "set_range_code");
        CheckStatus(TessaroNative.tessaro_get_range(module, 0, out range), TessaroNative.StatusSuccess, "get_range 0");
        Check(range.Code == 0x0B && range.Unit == "mA", "range 0 " + range.Code + " " + range.Unit);

        // 0 to 20 mA needs firmware 1.10; this module has 1.00.
        CheckStatus(TessaroNative.tessaro_set_range(module, 0, 0, 20, "mA", out code), TessaroNative.StatusUnsupported,
                    "set_range 0..20 mA");
    }

    static void CheckOpenFailures()
    {
        uint module;
        int failure;
        CheckStatus(TessaroNative.tessaro_open("COM9", out module, out failure), TessaroNative.StatusError, "open COM9");
        Check(module == TessaroNative.NoModule && failure == TessaroNative.OpenNoPort, "COM9 failure " + failure);
        var text = new byte[256];
        CheckStatus(TessaroNative.tessaro_last_open_failure_text(text, (uint)text.Length), TessaroNative.StatusSuccess,
                    "last_open_failure_text");
        Check(TessaroNative.Text(text).StartsWith("no such port"), "COM9 sentence " + TessaroNative.Text(text));
        CheckStatus(TessaroNative.tessaro_open_failure_text(TessaroNative.OpenPortInUse, text, (uint)text.Length),
                    TessaroNative.StatusSuccess, "open_failure_text");
        Check(TessaroNative.Text(text) == "port is in use by another program", "in-use sentence " + TessaroNative.Text(text));

        CheckStatus(TessaroNative.tessaro_open("COM33", out module, out failure), TessaroNative.StatusInvalidParameter,
                    "open COM33");
        Check(failure == TessaroNative.OpenBadName, "COM33 failure " + failure);
    }

    static int Main()
    {
        var text = new byte[64];
        CheckStatus(TessaroNative.tessaro_status_text(TessaroNative.StatusInvalidParameter, text, (uint)text.Length),
                    TessaroNative.StatusSuccess, "status_text");
        Check(TessaroNative.Text(text) == "invalid parameter", "status text " + TessaroNative.Text(text));

        var ports = new TessaroPort[TessaroNative.MaxModules];
        uint found;
        CheckStatus(TessaroNative.tessaro_list_modules(ports, (uint)ports.Length, out found), TessaroNative.StatusSuccess,
                    "list_modules");
        Check(found == 2 && ports[0].Name == "COM3" && ports[1].Name == "COM4",
              string.Format("{0} found: {1} {2}", found, ports[0].Name, ports[1].Name));
        var one = new TessaroPort[1];
        CheckStatus(TessaroNative.tessaro_list_modules(one, 1, out found), TessaroNative.StatusMoreData, "list_modules into 1");
        Check(found == 2 && one[0].Name == "COM3", string.Format("{0} found into 1: {1}", found, one[0].Name));

        var infos = new TessaroModuleInfo[TessaroNative.MaxModules];
        CheckStatus(TessaroNative.tessaro_list_module_info(infos, (uint)infos.Length, out found), TessaroNative.StatusSuccess,
                    "list_module_info");
        Check(found == 2 && infos[0].Port == "COM3" && infos[1].Port == "COM4" && infos[0].Name.StartsWith("TQM-55") &&
                  infos[0].Firmware.Length > 0 && (infos[0].Channels == 2 || infos[0].Channels == 8),
              string.Format("{0} found: {1} {2} {3} {4}", found, infos[0].Port, infos[0].Name, infos[0].Firmware,
                            infos[0].Channels));

        uint module;
        int failure;
        CheckStatus(TessaroNative.tessaro_open("COM3", out module, out failure), TessaroNative.StatusSuccess, "open COM3");
        Check(module != TessaroNative.NoModule && failure == TessaroNative.OpenOk, "COM3 handle " + module);
        CheckIdentity(module);
        CheckValues(module);
        CheckRanges(module);
        CheckStatus(TessaroNative.tessaro_close(module), TessaroNative.StatusSuccess, "close");
        CheckStatus(TessaroNative.tessaro_close(module), TessaroNative.StatusInvalidParameter, "second close");
        uint count;
        CheckStatus(TessaroNative.tessaro_channel_count(module, out count), TessaroNative.StatusInvalidParameter,
                    "channel_count after close");
        CheckOpenFailures();

        if (failures != 0)
            Console.Error.WriteLine("{0} check(s) failed", failures);
        else
            Console.WriteLine("every check held");
        return failures == 0 ? 0 : 1;
    }
}
