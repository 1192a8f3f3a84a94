# The start of the tests' loopback HTTPS servers: a threaded server on a free port of 127.0.0.1 with
# the test's certificate, its port written (atomically) to the file the test waits for.
import http.server, os, ssl, sys


def serve(handler, certificate, key, port_file):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()
