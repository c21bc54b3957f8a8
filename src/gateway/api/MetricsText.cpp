/*
 * Writes the metrics page as one byte string from a snapshot of the queue's figures and the counts
 * of rejected requests. For each metric, family writes the HELP and TYPE lines first, and sample
 * or seconds then adds the value lines under the same name, an order the format needs. Device
 * names and rejection reasons pass through labelValue, while the labels made of fixed words are
 * written directly. Nothing is kept between calls.
 */
#include "gateway/api/MetricsText.h"

#include "gateway/api/PageRequestJson.h"

namespace gateway {

namespace {

// Escapes a label's value for use between double quotes. The backslash must be replaced first, or
// the backslashes added for quotes and line breaks would be doubled in turn.
QByteArray labelValue(const QString &value)
{
    QByteArray out = value.toUtf8();
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return out;
}

void family(QByteArray &out, const char *name, const char *type, const char *help)
{
    out.append("# HELP ").append(name).append(' ').append(help).append('\n');
    out.append("# TYPE ").append(name).append(' ').append(type).append('\n');
}

// Seventeen significant digits let a double be read back exactly, and a whole number such as 42 is
// still written as 42.
void sample(QByteArray &out, const QByteArray &name, double value)
{
    out.append(name).append(' ').append(QByteArray::number(value, 'g', 17)).append('\n');
}

// Milliseconds as seconds, in decimals: no binary fraction's noise.
void seconds(QByteArray &out, const QByteArray &name, qint64 ms)
{
    // Whole seconds and the rest are written apart: 1250 gives 1 and .25, and 5 gives 0 and .005,
    // where the padding to three digits keeps the zeros in front.
    out.append(name).append(' ').append(QByteArray::number(ms / 1000));
    if (ms % 1000 != 0) {
        QByteArray fraction = QByteArray::number(ms % 1000).rightJustified(3, '0');
        // Ends before the fraction is empty, since the rest is not zero here and so one digit
        // differs from 0.
        while (fraction.endsWith('0'))
            fraction.chop(1);
        out.append('.').append(fraction);
    }
    out.append('\n');
}

} // namespace

QByteArray metricsText(const QueueFigures &figures, const RejectedRequests &rejected)
{
    QByteArray out;
    family(out, "calllink_gateway_pages", "gauge", "Pages in the queue by state.");
    // The states are walked from a fixed list, not from the map, so a state without pages still
    // gets its line.
    for (const PageState state : {PageState::Queued, PageState::Sending, PageState::Sent,
                                  PageState::Failed, PageState::Cancelled, PageState::Uncertain}) {
        sample(out, QByteArray("calllink_gateway_pages{state=\"") + pageStateWord(state) + "\"}",
               static_cast<double>(figures.pagesByState.value(state)));
    }
    family(out, "calllink_gateway_queue_length", "gauge", "Pages queued or being sent.");
    sample(out, "calllink_gateway_queue_length", static_cast<double>(figures.queueLength));
    family(out, "calllink_gateway_oldest_queued_age_seconds", "gauge",
           "Age of the oldest page still queued.");
    seconds(out, "calllink_gateway_oldest_queued_age_seconds", figures.oldestQueuedAgeMs);

    family(out, "calllink_gateway_send_duration_seconds", "histogram",
           "Time from taking a modem to the end of a send.");
    const SendTimes &times = figures.sendTimes;
    // Buckets in this format are cumulative: each counts the sends up to its bound, the shorter
    // ones included. Nothing is added up here, so atMost must hold such running counts already.
    for (std::size_t i = 0; i < SendTimes::Bounds.size(); ++i) {
        sample(out,
               "calllink_gateway_send_duration_seconds_bucket{le=\"" +
                   QByteArray::number(SendTimes::Bounds[i], 'g', 17) + "\"}",
               static_cast<double>(times.atMost[i]));
    }
    // The +Inf bucket and the count must agree, so both are written from this one value.
    const auto total = static_cast<double>(times.count);
    sample(out, "calllink_gateway_send_duration_seconds_bucket{le=\"+Inf\"}", total);
    seconds(out, "calllink_gateway_send_duration_seconds_sum", times.sumMs);
    sample(out, "calllink_gateway_send_duration_seconds_count", total);

    family(out, "calllink_gateway_modem_up", "gauge", "1 when the modem can be used, 0 when down.");
    // One line for each modem in the snapshot; with none, the family stands without samples.
    for (const ModemStatus &modem : figures.modems) {
        sample(out, "calllink_gateway_modem_up{device=\"" + labelValue(modem.device) + "\"}",
               modem.up ? 1 : 0);
    }
    family(out, "calllink_gateway_retries_total", "counter", "Send attempts beyond the first.");
    sample(out, "calllink_gateway_retries_total", static_cast<double>(figures.retries));
    family(out, "calllink_gateway_rejected_requests_total", "counter",
           "HTTP requests answered with an error, by reason.");
    // Unlike the states and causes, the reasons come from the counts themselves, so only those
    // present there are written.
    for (auto it = rejected.counts().cbegin(); it != rejected.counts().cend(); ++it) {
        sample(out,
               "calllink_gateway_rejected_requests_total{reason=\"" +
                   labelValue(QString::fromLatin1(it.key())) + "\"}",
               static_cast<double>(it.value()));
    }
    family(out, "calllink_gateway_queue_open", "gauge", "1 when the queue's database is open.");
    sample(out, "calllink_gateway_queue_open", figures.queueOpen ? 1 : 0);
    family(out, "calllink_gateway_leases_taken_over_total", "counter",
           "Claims of other nodes (or an earlier run) taken over when their lease ran out.");
    sample(out, "calllink_gateway_leases_taken_over_total",
           static_cast<double>(figures.leasesTakenOver));
    family(out, "calllink_gateway_uncertain_pages", "gauge",
           "Pages that may have been sent, by cause (ended, lease, line).");
    // A fixed list again, so that each cause has its line; the words need no escaping.
    for (const QString &cause :
         {QStringLiteral("ended"), QStringLiteral("lease"), QStringLiteral("line")}) {
        sample(out, "calllink_gateway_uncertain_pages{cause=\"" + cause.toUtf8() + "\"}",
               static_cast<double>(figures.uncertainByCause.value(cause)));
    }
    return out;
}

} // namespace gateway
