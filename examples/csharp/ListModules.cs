// Lists the modules Tessaro finds and reads every channel of each once: the C interface from C#.
//   ListModules.exe            every module that answers
//   ListModules.exe COM3 COM7  these ports only
// Exit code 0 when every module was read, 1 otherwise.
using System;
using System.Globalization;
using Tessaro.Interop;

static class ListModules
{
    static string StatusText(uint status)
    {
        var text = new byte[64];
        TessaroNative.tessaro_status_text(status, text, (uint)text.Length);
        return TessaroNative.Text(text);
    }

    static string[] FindPorts()
    {
        var ports = new TessaroPort[TessaroNative.MaxModules];
        uint count;
        uint status = TessaroNative.tessaro_list_modules(ports, (uint)ports.Length, out count);
        if (status != TessaroNative.StatusSuccess)
            throw new InvalidOperationException("listing the modules failed: " + StatusText(status));
        var names = new string[count];
        for (int i = 0; i < count; ++i)
            names[i] = ports[i].Name;
        return names;
    }

    // One module: its identity, then each channel's value and range.
    static bool Show(string port)
    {
        uint module;
        int failure;
        uint status = TessaroNative.tessaro_open(port, out module, out failure);
        if (status != TessaroNative.StatusSuccess)
        {
            var why = new byte[256];
            TessaroNative.tessaro_last_open_failure_text(why, (uint)why.Length);
            Console.Error.WriteLine("{0}: {1}", port, TessaroNative.Text(why));
            return false;
        }
        try
        {
            var name = new byte[64];
            var firmware = new byte[16];
            uint channels;
            if (TessaroNative.tessaro_name(module, name, (uint)name.Length) != TessaroNative.StatusSuccess
                || TessaroNative.tessaro_firmware(module, firmware, (uint)firmware.Length) != TessaroNative.StatusSuccess
                || TessaroNative.tessaro_channel_count(module, out channels) != TessaroNative.StatusSuccess)
            {
                Console.Error.WriteLine("{0}: the module did not answer", port);
                return false;
            }
            Console.WriteLine("{0}: {1}, firmware {2}, {3} channels", port, TessaroNative.Text(name),
                              TessaroNative.Text(firmware), channels);

            var values = new double[channels];
            uint count;
            status = TessaroNative.tessaro_read_values(module, values, (uint)values.Length, out count);
            if (status != TessaroNative.StatusSuccess)
            {
                Console.Error.WriteLine("{0}: reading the values failed: {1}", port, StatusText(status));
                return false;
            }
            for (int channel = 0; channel < count; ++channel)
            {
                TessaroRange range;
                status = TessaroNative.tessaro_get_range(module, channel, out range);
                string rangeText = status == TessaroNative.StatusSuccess
                    ? string.Format(CultureInfo.InvariantCulture, "{0}..{1} {2}", range.Minimum, range.Maximum, range.Unit)
                    : "range unknown (" + StatusText(status) + ")";
                Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "  channel {0}: {1:0.000} ({2})",
                                                channel, values[channel], rangeText));
            }
            return true;
        }
        finally
        {
            TessaroNative.tessaro_close(module);
        }
    }

    static int Main(string[] arguments)
    {
        string[] ports = arguments.Length > 0 ? arguments : FindPorts();
        if (ports.Length == 0)
            Console.WriteLine("no module answered");
        bool allRead = true;
        foreach (string port in ports)
            allRead &= Show(port);
        return allRead ? 0 : 1;
    }
}
